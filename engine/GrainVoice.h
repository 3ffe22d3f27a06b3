#pragma once
// One granular voice slot of a track. Owned and touched by the audio thread only.

#include "engine/StemDefaults.h"
#include "engine/StemRenderMath.h"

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
    float lengthValue = stemDefaults::grainLength; // the normalised grain length the grain was made with

    // The running raised cosine of the current stage, so that the per-sample path needs no
    // std::cos: cos and sin of pi * x, turned by pi / stageLength each sample in double
    // precision. Over a 4.5 s grain at 192 kHz the drift stays far below float resolution.
    // The phase belongs to one point (stage, offset into it, its length): any other point (a
    // new grain, a sustain change, an age set by hand) re-seeds it.
    double phaseCos = 1.0, phaseSin = 0.0;
    double turnCos = 1.0, turnSin = 0.0;     // the turn per sample
    int32_t phaseStage = 0;                  // 1 attack, 2 release, 0 none
    int32_t phaseOffset = -1;                // samples into the stage
    int32_t phaseLength = 0;                 // the stage's length in samples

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

    using stemrender::clampUnit;

    if (v.length < 2)
        return 0.0f;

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

namespace grainenvelope
{
/** cos (pi * offset / stageLength), then turned on to offset + 1 for the next sample. */
/** Points the voice's running phase at (stage, offset, stageLength), from std::cos and std::sin,
    unless it is there already. */
inline void seedPhase (GrainVoice& v, int32_t stage, int32_t offset, int32_t stageLength) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    if (v.phaseStage != stage || v.phaseOffset != offset || v.phaseLength != stageLength)
    {
        const double angle = pi * ((double) offset / (double) stageLength);
        v.phaseCos = std::cos (angle);
        v.phaseSin = std::sin (angle);
        v.turnCos = std::cos (pi / (double) stageLength);
        v.turnSin = std::sin (pi / (double) stageLength);
        v.phaseStage = stage;
        v.phaseOffset = offset;
        v.phaseLength = stageLength;
    }
}

inline double runningCosine (GrainVoice& v, int32_t stage, int32_t offset, int32_t stageLength) noexcept
{
    seedPhase (v, stage, offset, stageLength);

    const double c = v.phaseCos, s = v.phaseSin;
    v.phaseCos = c * v.turnCos - s * v.turnSin;
    v.phaseSin = s * v.turnCos + c * v.turnSin;
    v.phaseOffset = offset + 1;
    return c;
}
} // namespace grainenvelope

/** The parts of a grain's envelope by how the render paths make them. */
enum class GrainStage
{
    formula,       // grainEnvelopeValue itself: the power-curve attack, and any age outside its stage
    attack,        // the raised-cosine attack
    decay,         // the cubic fall to the sustain level
    hold,          // the sustain level
    release,       // the raised-cosine release (sustain 0.75 and above)
    cubicRelease   // the cubic release (sustain below 0.75), up to the grain's end
};

/** The stage of v's envelope at `age`. */
inline GrainStage grainStageAt (const GrainVoice& v, int32_t age) noexcept
{
    if (v.length < 2 || age < 0)
        return GrainStage::formula;
    if (age < v.attack)
        return v.attackShape > 1.8f ? GrainStage::formula : GrainStage::attack;
    if (age < v.attack + v.decay)
        return GrainStage::decay;
    if (age < v.releaseStart)
        return GrainStage::hold;
    if (v.sustain < 0.75f)
        return age < v.length ? GrainStage::cubicRelease : GrainStage::formula;
    const int32_t releaseLength = v.length - v.releaseStart;
    return age - v.releaseStart < (releaseLength > 1 ? releaseLength : 1) ? GrainStage::release : GrainStage::formula;
}

/** Moves a grain's read position on by its step, bouncing it off the region's edges (a
    non-finite position restarts at the region's start). */
inline void stepGrainPosition (double& position, double& step, double startSample, double endSample) noexcept
{
    position += step;
    if (position >= endSample)
    {
        position = endSample;
        step = -std::abs (step);
    }
    else if (position <= startSample)
    {
        position = startSample;
        step = std::abs (step);
    }
    else if (! std::isfinite (position))
    {
        position = startSample;
    }
}

/** grainEnvelopeValue for the per-sample path, its raised cosines taken from the voice's
    running phase. Equal to grainEnvelopeValue within float resolution; the stages without a
    cosine (and any age outside its stage) go through grainEnvelopeValue itself. */
inline float advanceGrainEnvelope (GrainVoice& v) noexcept
{
    switch (grainStageAt (v, v.age))
    {
        case GrainStage::attack:
            return (float) (0.5 - 0.5 * grainenvelope::runningCosine (v, 1, v.age, v.attack > 1 ? v.attack : 1));

        case GrainStage::release:
        {
            const int32_t releaseLength = v.length - v.releaseStart;
            const int32_t stageLength = releaseLength > 1 ? releaseLength : 1;
            return (float) (v.sustain * (0.5 + 0.5 * grainenvelope::runningCosine (v, 2, v.age - v.releaseStart, stageLength)));
        }

        default:
            return grainEnvelopeValue (v);
    }
}

/** grainEnvelopeValue for the display, between blocks: where the voice's running phase stands
    at its current age (as the block's render leaves it) the raised cosine comes from there, so
    showing a grain costs no std::cos. Equal to grainEnvelopeValue within float resolution; the
    voice is not changed. */
inline float grainEnvelopeShown (const GrainVoice& v) noexcept
{
    switch (grainStageAt (v, v.age))
    {
        case GrainStage::attack:
            if (v.phaseStage == 1 && v.phaseOffset == v.age && v.phaseLength == (v.attack > 1 ? v.attack : 1))
                return (float) (0.5 - 0.5 * v.phaseCos);
            break;

        case GrainStage::release:
        {
            const int32_t releaseLength = v.length - v.releaseStart;
            if (v.phaseStage == 2 && v.phaseOffset == v.age - v.releaseStart
                && v.phaseLength == (releaseLength > 1 ? releaseLength : 1))
                return (float) (v.sustain * (0.5 + 0.5 * v.phaseCos));
            break;
        }

        default:
            break;
    }
    return grainEnvelopeValue (v);
}

} // namespace velun
