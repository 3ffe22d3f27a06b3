#pragma once

#include <cstdint>

namespace velun
{

// Stored in the track's int field `noiseType`; callers clamp it into 0..3 before casting.
enum class NoiseType : int
{
    Tape = 0,
    Vinyl = 1,
    Rain = 2,
    Static = 3
};

// Stereo noise texture for the Creative Noise module: a coloured noise bed per type, random
// crackle and thump impulses, a resonant output filter and a slow level follower. It adds into
// whatever pair it is given: the track's wet bus, or the processor's post bus when the noise
// bypasses the effects (the caller picks the pair).
class CreativeNoiseProcessor
{
public:
    // Takes the host rate and the two white-noise seeds (0 is replaced, since xorshift32 would
    // stay at 0 forever), then clears every state (see reset).
    void prepare (double newSampleRate, uint32_t newSeedLeft, uint32_t newSeedRight) noexcept;

    // Audio thread: clears the follower, the filters, the coloured-noise and impulse states.
    // The seeds, the rain phase and the smoothed cutoff carry on.
    void reset() noexcept;

    // Audio thread. Adds the noise into left and right (they may be the same buffer for a mono
    // bus). enabled is the module switch, audible the track's audible state this block; level,
    // crackle, cutoff and shape are normalised 0..1 (clamped here, non-finite -> defaults).
    void processAddStereo (float* left, float* right, int numSamples, bool enabled, bool audible,
                           NoiseType type, float level, float crackle, float cutoff, float shape) noexcept;

    static constexpr uint32_t defaultSeedLeft = 1234567u;
    static constexpr uint32_t defaultSeedRight = 7654321u;

    double sampleRate = 48000.0;
    uint32_t seedLeft = defaultSeedLeft;   // xorshift32 state of the left white-noise generator
    uint32_t seedRight = defaultSeedRight; // and of the right one
    float rainPhase = 0.0f;                // radians, slow (0.23 Hz) rain density swell
    float smoothedCutoff = 0.68f;          // normalised, glides 18 % per block toward the target

    // Current noise level, 0..1. Written by the audio thread only; the track reads it after each
    // block (same thread) to decide whether the noise still rings out.
    float levelFollower = 0.0f;

private:
    struct ChannelState
    {
        float pink[3] = { 0.0f, 0.0f, 0.0f };
        float brown = 0.0f;
        float crackle = 0.0f;   // decaying crackle impulse
        float thump = 0.0f;     // decaying thump impulse
        float thumpS1 = 0.0f;   // 850 Hz band filter integrators
        float thumpS2 = 0.0f;
        float outS1 = 0.0f;     // output filter integrators
        float outS2 = 0.0f;
    };

    ChannelState channels[2];
};

} // namespace velun
