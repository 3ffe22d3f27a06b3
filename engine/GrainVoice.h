#pragma once
// One granular voice slot of a track. Owned and touched by the audio thread only.

#include <cmath>
#include <cstdint>

namespace velun
{

struct GrainVoice
{
    bool active = false;        // a grain is sounding
    bool enabled = false;       // the slot lies within the block's target voice count
    double countdown = 0.0;     // output samples until this slot starts its next grain
    double readPos = 2.0;       // read position in file samples
    double step = 1.0;          // file samples per output sample; negative plays backwards
    int32_t age = 0;            // samples since the grain started
    int32_t length = 0;         // total grain length in samples
    int32_t attack = 24;        // attack length in samples
    int32_t decay = 0;          // decay length in samples, 0 = none
    int32_t releaseStart = 0;   // age at which the release begins
    float attackShape = 1.35f;  // above 1.8 a power curve with this exponent, else a raised cosine
    float sustain = 1.0f;       // sustain level 0..1
    float gainLeft = 1.0f;      // stereo spread gains (equal power, unity in the centre)
    float gainRight = 1.0f;
    float gain = 1.0f;          // boost of short percussive grains, 1 to 1.55
    float row = 0.5f;           // vertical display position 0.14..0.86
    float lengthValue = 0.52f;  // the normalised grain length the grain was made with

    /** Silences and frees the slot. */
    void clear() noexcept
    {
        active = false;
        enabled = false;
        countdown = 0.0;
    }
};

/** The grain's envelope at its current age, 0..1 (used for the sound and the display). */
inline float grainEnvelopeValue (const GrainVoice& v) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    if (v.length < 2)
        return 0.0f;

    const auto clampUnit = [] (double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; };

    if (v.age < v.attack)
    {
        const double x = clampUnit ((double) v.age / (double) (v.attack > 1 ? v.attack : 1));
        if (v.attackShape > 1.8f)
            return (float) std::pow (x, (double) v.attackShape);
        return (float) (0.5 - 0.5 * std::cos (pi * x));
    }

    if (v.age < v.attack + v.decay)
    {
        const double x = clampUnit ((double) (v.age - v.attack) / (double) v.decay);
        const double fall = (1.0 - x) * (1.0 - x) * (1.0 - x);
        return (float) (fall * (1.0 - v.sustain) + v.sustain);
    }

    if (v.age < v.releaseStart)
        return v.sustain;

    const int releaseLength = v.length - v.releaseStart;
    const double x = clampUnit ((double) (v.age - v.releaseStart) / (double) (releaseLength > 1 ? releaseLength : 1));

    if (v.sustain < 0.75f)
        return (float) (v.sustain * (1.0 - x) * (1.0 - x) * (1.0 - x));

    return (float) (v.sustain * (0.5 + 0.5 * std::cos (pi * x)));
}

} // namespace velun
