#pragma once
// Whether a track sounds, as it glides: the audible gate (30 ms up, slower down), the
// grain envelope's level that takes its place while the envelope module is on, and the
// edges the renderer acts on once (start or stop of sound, return from a fully wet mix).
// The silence check and the processor's "still sounding" test read the two levels.
// Audio thread only.

namespace velun
{

struct StemAudibleGate
{
    /** Silences both levels and forgets the last audible state (transport rewind). */
    void resetRT() noexcept
    {
        wasAudible = false;
        audibleGate = 0.0f;
        grainEnvLevel = 0.0f;
    }

    bool wasAudible = false;
    bool wasGrainOnly = true;         // last block's mix was fully wet with grains on
    float audibleGate = 0.0f;
    float grainEnvLevel = 0.0f;
};

} // namespace velun
