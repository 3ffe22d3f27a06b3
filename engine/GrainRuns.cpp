// The grain voices' render path: the sample loop keeps their timing and makes their grains
// (every random draw in the per-sample order), then each voice renders its grains over the
// block in one run. See GrainBlockScratch.h for why, and what the passes hand over.

#include "engine/GrainPlayer.h"
#include "engine/StemRenderer.h"
#include "engine/Float4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velun
{

namespace
{
/** Takes the grain made on `made` into the running voice: every field the making sets, while
    the slot's countdown and enabled state (kept by the sample loop) and the running envelope
    phase stay as the voice has them. */
void adoptGrain (GrainVoice& running, const GrainVoice& made) noexcept
{
    GrainVoice next = made;
    next.countdown = running.countdown;
    next.enabled = running.enabled;
    next.phaseCos = running.phaseCos;
    next.phaseSin = running.phaseSin;
    next.turnCos = running.turnCos;
    next.turnSin = running.turnSin;
    next.phaseStage = running.phaseStage;
    next.phaseOffset = running.phaseOffset;
    next.phaseLength = running.phaseLength;
    running = next;
}

/** What a span of one voice reads and writes. */
struct GrainSpanContext
{
    CubicStereoReader reader;
    double startSample, endSample;
    const float* inputGain;
    float* sumLeft;
    float* sumRight;
};

/** A raised-cosine stage, (float) (outer * (0.5 + half * cos)), with the voice's running phase
    turned on by one sample per value: the per-sample envelope's arithmetic, held in registers. */
struct CosineStage
{
    double c, s, turnCos, turnSin, outer, half;

    static CosineStage start (GrainVoice& v, int32_t stage, int32_t offset, int32_t stageLength,
                              double outer, double half) noexcept
    {
        grainenvelope::seedPhase (v, stage, offset, stageLength);
        return { v.phaseCos, v.phaseSin, v.turnCos, v.turnSin, outer, half };
    }

    float next() noexcept
    {
        const double now = c;
        c = now * turnCos - s * turnSin;
        s = s * turnCos + now * turnSin;
        return (float) (outer * (0.5 + half * now));
    }

    /** Four next() values. The phase turns as (c, s) in one value: (c tc + s (-ts), s tc + c ts)
        is next()'s (c tc - s ts, s tc + c ts) bit for bit, as is each value. */
    Float4 nextFour() noexcept
    {
        const Double2 turnScale = Double2::broadcast (turnCos), turnCross = Double2::lanes (-turnSin, turnSin);
        const auto turn = [&] (Double2 phase) { return phase * turnScale + phase.swapped() * turnCross; };
        const Double2 p0 = Double2::lanes (c, s), p1 = turn (p0), p2 = turn (p1), p3 = turn (p2), p4 = turn (p3);
        c = p4.first();
        s = p4.second();

        const Double2 o = Double2::broadcast (outer), h = Double2::broadcast (half), middle = Double2::broadcast (0.5);
        const Double2 low = o * (middle + h * Double2::firstLanes (p0, p1));
        const Double2 high = o * (middle + h * Double2::firstLanes (p2, p3));
        return narrowPairs (low, high);
    }

    /** Hands the phase back to the voice, now at nextOffset. */
    void store (GrainVoice& v, int32_t nextOffset) const noexcept
    {
        v.phaseCos = c;
        v.phaseSin = s;
        v.phaseOffset = nextOffset;
    }
};

/** Four values of a stage that has no faster way to make them. */
template <typename Stage>
Float4 nextFourOneByOne (Stage& stage) noexcept
{
    const float a = stage.next(), b = stage.next(), c = stage.next(), d = stage.next();
    return Float4::lanes (a, b, c, d);
}

template <typename Stage>
Float4 nextFourOf (Stage& stage) noexcept { return nextFourOneByOne (stage); }

/** The hold: the sustain level. */
struct ConstantStage
{
    float level;
    float next() const noexcept { return level; }
};

/** clampUnit ((double) (offset + k) / (double) length) for k = 0..3, two lanes a value. The
    offsets are whole numbers, exact as doubles either way; max against 0 first takes 0 for a
    NaN quotient (it hands back its second operand then), as clampUnit does. */
inline void stageFractions (int32_t offset, int32_t length, Double2& low, Double2& high) noexcept
{
    const Int4 offsets = Int4::broadcast (offset) + Int4::lanes (0, 1, 2, 3);
    const Double2 lengths = Double2::broadcast ((double) length), zero = Double2::zero(), one = Double2::broadcast (1.0);
    const auto clamped = [&] (Int4 whole) { return min (max (Double2::fromLowInts (whole) / lengths, zero), one); };
    low = clamped (offsets);
    high = clamped (Int4::shuffle<2, 3, 2, 3> (offsets));
}

/** The decay: a cubic fall from 1 to the sustain level, grainEnvelopeValue's arithmetic. */
struct DecayStage
{
    int32_t age, attack, decay;
    double sustain;
    float next() noexcept
    {
        const double x = stemrender::clampUnit ((double) (age++ - attack) / (double) decay);
        const double fall = (1.0 - x) * (1.0 - x) * (1.0 - x);
        return (float) (fall * (1.0 - sustain) + sustain);
    }

    /** Four next() values, each lane next()'s operations. */
    Float4 nextFour() noexcept
    {
        Double2 low, high;
        stageFractions (age - attack, decay, low, high);
        age += 4;
        const Double2 one = Double2::broadcast (1.0), level = Double2::broadcast (sustain), span = Double2::broadcast (1.0 - sustain);
        const auto value = [&] (Double2 x)
        {
            const Double2 rest = one - x;
            const Double2 fall = (rest * rest) * rest;
            return fall * span + level;
        };
        return narrowPairs (value (low), value (high));
    }
};

/** The release below a sustain of 0.75: a cubic fall from the sustain level to 0. */
struct CubicReleaseStage
{
    int32_t age, releaseStart, releaseLength;
    double sustain;
    float next() noexcept
    {
        const double x = stemrender::clampUnit ((double) (age++ - releaseStart) / (double) releaseLength);
        return (float) (sustain * (1.0 - x) * (1.0 - x) * (1.0 - x));
    }

    /** Four next() values, each lane next()'s operations. */
    Float4 nextFour() noexcept
    {
        Double2 low, high;
        stageFractions (age - releaseStart, releaseLength, low, high);
        age += 4;
        const Double2 one = Double2::broadcast (1.0), level = Double2::broadcast (sustain);
        const auto value = [&] (Double2 x)
        {
            const Double2 rest = one - x;
            return ((level * rest) * rest) * rest;
        };
        return narrowPairs (value (low), value (high));
    }
};

/** The envelope's own formula at each age from the voice's current one. */
struct FormulaStage
{
    GrainVoice* voice;
    int32_t age;
    float next() noexcept
    {
        voice->age = age++;
        return advanceGrainEnvelope (*voice);
    }
};

inline Float4 nextFourOf (CosineStage& stage) noexcept { return stage.nextFour(); }
inline Float4 nextFourOf (DecayStage& stage) noexcept { return stage.nextFour(); }
inline Float4 nextFourOf (CubicReleaseStage& stage) noexcept { return stage.nextFour(); }

/** count samples of one voice from sample n of the block, its envelope from `envelope`. Moves
    the read position on; the caller moves the age. Kept out of line, one function a stage:
    inlined together into the run, the stages' spans left their four-point reads as calls. */
template <typename Envelope>
__attribute__ ((noinline)) void renderGrainSpan (GrainVoice& v, Envelope& stage, const GrainSpanContext& context, int n, int count) noexcept
{
    // The stage's running values in a local, so they stay in registers rather than making a
    // round trip through memory at every sample.
    Envelope envelope = stage;
    const CubicStereoReader reader = context.reader;
    const double startSample = context.startSample, endSample = context.endSample;
    const float* inputGain = context.inputGain + n;
    float* outLeft = context.sumLeft + n;
    float* outRight = context.sumRight + n;
    double position = v.readPos, step = v.step;
    const float gain = v.gain;
    const Float4 gains = Float4::lanes (v.gainLeft, v.gainRight, 0.0f, 0.0f);

    // One sample exactly as written: envelope, read, bounce, share.
    const auto oneSample = [&] (int k)
    {
        const float g = envelope.next() * gain * inputGain[k];
        const Float4 pair = reader.readPair (position);

        stepGrainPosition (position, step, startSample, endSample);

        // (g * l) * gainLeft and (g * r) * gainRight, added after the lower voices' share.
        const Float4 contribution = Float4::broadcast (g) * pair * gains;
        outLeft[k] += contribution.first();
        outRight[k] += contribution.lane<1>();
    };

    int k = 0;
    // Four samples at a time while the four steps stay strictly inside the region and the four
    // reads at or below the reader's last position: then no bounce can happen and no read needs
    // the clamp, so the four interpolations run side by side. Each lane does the single sample's
    // operations. (On files of a few hundred frames the region's 8-sample minimum reaches past
    // N - 3, where only the clamped single read stays inside the buffer.)
    const Float4 gainLeft4 = Float4::broadcast (v.gainLeft), gainRight4 = Float4::broadcast (v.gainRight);
    const double lastReadable = reader.lastPosition;

    // Four samples from sample `at`, the read positions p0..p3, moving on to p4.
    const auto fourSamples = [&] (int at, double p0, double p1, double p2, double p3, double p4)
    {
        // (envelope * gain) * input gain, lane by lane.
        const Float4 g4 = nextFourOf (envelope) * Float4::broadcast (gain) * Float4::load (inputGain + at);

        // The whole parts two at a time: (int) p, as the positions lie in [1, N - 3].
        const Double2 lowPositions = Double2::lanes (p0, p1), highPositions = Double2::lanes (p2, p3);
        const Int4 lowWhole = lowPositions.truncateToInts(), highWhole = highPositions.truncateToInts();
        const Float4 t = narrowPairs (lowPositions - Double2::fromLowInts (lowWhole), highPositions - Double2::fromLowInts (highWhole));
        Float4 l, r;
        reader.readFour (Int4::lowHalves (lowWhole, highWhole), t, l, r);
        position = p4;

        const Float4 shareL = g4 * l * gainLeft4;
        const Float4 shareR = g4 * r * gainRight4;
        (Float4::load (outLeft + at) + shareL).store (outLeft + at);
        (Float4::load (outRight + at) + shareR).store (outRight + at);
    };

    while (k + 4 <= count)
    {
        const double p0 = position, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step, p4 = p3 + step;
        const bool startsInside = p0 >= startSample && p0 <= endSample;
        const bool staysInside = step > 0.0   ? (p1 > startSample && p4 < endSample)
                                 : step < 0.0 ? (p1 < endSample && p4 > startSample)
                                              : (p0 > startSample && p0 < endSample);
        const bool readable = (step > 0.0 ? p3 : p0) <= lastReadable; // the group's highest read
        if (! (startsInside && staysInside && readable))
        {
            for (int q = 0; q < 4; ++q)
                oneSample (k + q);
            k += 4;
            continue;
        }

        fourSamples (k, p0, p1, p2, p3, p4);
        k += 4;

        // The step keeps its sign and the position now lies strictly inside the region (sums
        // of a positive step never fall, of a negative one never rise), so of the checks above
        // only the far edge, and going up the highest read, can fail in the groups that follow.
        if (step > 0.0)
        {
            while (k + 4 <= count)
            {
                const double q0 = position, q1 = q0 + step, q2 = q1 + step, q3 = q2 + step, q4 = q3 + step;
                if (! (q4 < endSample && q3 <= lastReadable))
                    break;
                fourSamples (k, q0, q1, q2, q3, q4);
                k += 4;
            }
        }
        else if (step < 0.0)
        {
            while (k + 4 <= count)
            {
                const double q0 = position, q1 = q0 + step, q2 = q1 + step, q3 = q2 + step, q4 = q3 + step;
                if (! (q4 > startSample))
                    break;
                fourSamples (k, q0, q1, q2, q3, q4);
                k += 4;
            }
        }
    }
    for (; k < count; ++k)
        oneSample (k);

    v.readPos = position;
    v.step = step;
    stage = envelope;
}

/** A waiting slot's countdown after `samples` live samples of one decrement each. Below 2^52
    each decrement is exact, so they add up to one subtraction (and the last one, which may
    round, rounds the same real value); NaN and infinities stay as they are. */
double countdownAfter (double countdown, int samples) noexcept
{
    if (countdown >= 4503599627370496.0 && countdown < std::numeric_limits<double>::infinity())
    {
        for (int k = 0; k < samples; ++k) // decrements of 1 that round: as the sample loop makes them
            countdown -= 1.0;
        return countdown;
    }
    return countdown - (double) samples;
}

/** The sample at which a waiting slot whose countdown stands at `countdown` before sample
    `from` runs out, with every sample live: the first k >= 1 with countdown - k <= 0 is at
    sample from + k - 1 (a NaN, or a countdown past the block, never). */
int32_t countdownEvent (double countdown, int32_t from, int blockLength) noexcept
{
    if (countdown <= 0.0)
        return from;
    if (! (countdown <= (double) (blockLength - from)))
        return GrainBlockScratch<GrainPlayer::numVoices>::never;
    return from + (int32_t) std::ceil (countdown) - 1;
}

/** The sample at which a sounding slot's grain ends: each sample adds one to its age first,
    and the grain ends on the sample its age reaches its length. */
int32_t ageEvent (int32_t age, int32_t length, int32_t from) noexcept
{
    const int64_t at = (int64_t) from + std::max ((int64_t) length - age - 1, (int64_t) 0);
    return (int32_t) std::min (at, (int64_t) GrainBlockScratch<GrainPlayer::numVoices>::never);
}
} // namespace

void GrainPlayer::beginGrainRunsRT (int numSamples) noexcept
{
    auto& s = grainScratch;
    std::fill (s.sumLeft.begin(), s.sumLeft.begin() + numSamples, 0.0f);
    std::fill (s.sumRight.begin(), s.sumRight.begin() + numSamples, 0.0f);
    s.numStarted = 0;
    s.renderedUpTo = 0;
    s.blockLength = numSamples;
    s.live = -1;
    s.voiceLimit = renderer.block.targetVoices;
    s.nextEvent = s.never;
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& v = voices[(size_t) i];
        s.active[(size_t) i] = v.active ? 1 : 0;
        s.age[(size_t) i] = v.age;
        s.length[(size_t) i] = v.length;
        s.targeted[(size_t) i] = i < renderer.block.targetVoices ? 1 : 0;
        s.countdown[(size_t) i] = v.countdown;
        s.syncedAt[(size_t) i] = 0;
        s.eventAt[(size_t) i] = v.active ? ageEvent (v.age, v.length, 0) : s.never; // waiting: once live is known
        if (v.active)
            s.voiceLimit = std::max (s.voiceLimit, i + 1);
        s.nextEvent = std::min (s.nextEvent, s.eventAt[(size_t) i]);
    }
}

void GrainPlayer::setGrainsLiveRT (int sample, bool live) noexcept
{
    // Waiting slots count down only on live samples: bring their countdowns up to this sample
    // under the old state, then time them under the new one.
    auto& s = grainScratch;
    for (int i = 0; i < s.voiceLimit; ++i)
    {
        if (s.active[(size_t) i] != 0 || s.targeted[(size_t) i] == 0)
            continue;
        if (s.live == 1)
            s.countdown[(size_t) i] = countdownAfter (s.countdown[(size_t) i], sample - s.syncedAt[(size_t) i]);
        s.syncedAt[(size_t) i] = sample;
        s.eventAt[(size_t) i] = live ? countdownEvent (s.countdown[(size_t) i], sample, s.blockLength) : s.never;
    }
    s.live = live ? 1 : 0;

    s.nextEvent = s.never;
    for (int i = 0; i < s.voiceLimit; ++i)
        s.nextEvent = std::min (s.nextEvent, s.eventAt[(size_t) i]);
}

void GrainPlayer::runGrainEventsRT (int sample, bool live, float tuningHz, float bpm) noexcept
{
    auto& s = grainScratch;
    if ((live ? 1 : 0) != s.live)
        setGrainsLiveRT (sample, live);

    // Sounding slots age by one a sample and waiting ones (within the voice count, while the
    // grains are live) count down by one; nothing else happens until one of them is due.
    if (sample < s.nextEvent)
        return;

    // A block with more grain starts than the list holds (only with blocks far longer than the
    // host announced) renders what it has so far and starts the list again.
    if (s.isNearlyFull())
        renderGrainRunsRT (sample);

    // What happens now - a grain ends, or a countdown runs out - draws random numbers, so it is
    // done slot by slot in order. Slots past the limit (the target or the last one sounding at
    // the block's start) stay silent all block.
    const auto& b = renderer.block;
    const int32_t next = sample + 1;
    for (int i = 0; i < s.voiceLimit; ++i)
    {
        if (s.eventAt[(size_t) i] != sample)
            continue;

        if (s.active[(size_t) i] == 0)
        {
            // The countdown ran out: a new grain, sounding from this sample on.
            s.countdown[(size_t) i] = countdownAfter (s.countdown[(size_t) i], next - s.syncedAt[(size_t) i]);
            s.syncedAt[(size_t) i] = next;

            auto& entry = s.started[(size_t) s.numStarted];
            entry.grain = voices[(size_t) i];
            if (! makeGrainRT (entry.grain, tuningHz, bpm, b.startSample, b.endSample))
            {
                s.eventAt[(size_t) i] = countdownEvent (s.countdown[(size_t) i], next, s.blockLength);
                continue;
            }
            entry.voice = i;
            entry.sample = sample;
            ++s.numStarted;
            s.active[(size_t) i] = 1;
            s.age[(size_t) i] = entry.grain.age + 1;
            s.length[(size_t) i] = entry.grain.length;
            if (s.age[(size_t) i] < s.length[(size_t) i])
            {
                s.eventAt[(size_t) i] = ageEvent (s.age[(size_t) i], s.length[(size_t) i], next);
                continue;
            }
        }

        // The grain sounded its last sample: the slot starts waiting.
        s.active[(size_t) i] = 0;
        s.countdown[(size_t) i] = nextGrainCountdownRT();
        s.syncedAt[(size_t) i] = next;
        s.eventAt[(size_t) i] = (s.targeted[(size_t) i] != 0 && s.live == 1)
                                    ? countdownEvent (s.countdown[(size_t) i], next, s.blockLength) : s.never;
    }

    s.nextEvent = s.never;
    for (int i = 0; i < s.voiceLimit; ++i)
        s.nextEvent = std::min (s.nextEvent, s.eventAt[(size_t) i]);
}

void GrainPlayer::renderGrainRunsRT (int upTo) noexcept
{
    auto& s = grainScratch;
    const int from = s.renderedUpTo;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[(size_t) i];
        int n = from;

        // A voice sounds one sample at least, and to the end of its grain (as the sample loop counted).
        const auto runFor = [&v] (int available)
        {
            const int left = std::max (v.length - v.age, 1);
            return std::min (left, available);
        };

        for (int k = 0; k < s.numStarted; ++k)
        {
            const auto& entry = s.started[(size_t) k];
            if (entry.voice != i)
                continue;
            if (v.active && entry.sample > n)
                renderGrainRunRT (v, n, runFor (entry.sample - n));
            n = entry.sample;
            adoptGrain (v, entry.grain);
        }

        if (v.active && upTo > n)
            renderGrainRunRT (v, n, runFor (upTo - n));
    }

    s.numStarted = 0;
    s.renderedUpTo = upTo;
}

void GrainPlayer::renderGrainRunRT (GrainVoice& voice, int from, int count) noexcept
{
    // A local copy: stores into the float sum could otherwise alias the voice's float fields
    // and make the compiler reload them at every sample.
    GrainVoice v = voice;
    const GrainSpanContext context { renderer.block.reader, renderer.block.startSample, renderer.block.endSample,
                                     grainScratch.inputGain.data(), grainScratch.sumLeft.data(), grainScratch.sumRight.data() };

    // The run in spans of one envelope stage each, so that the per-sample loop neither asks
    // which stage it is in nor reloads the stage's running state.
    int n = from;
    const int end = from + count;
    while (n < end)
    {
        const int remaining = end - n;
        const int32_t age = v.age;
        int span = 1;

        switch (grainStageAt (v, age))
        {
            case GrainStage::attack:
            {
                span = std::min (remaining, v.attack - age);
                auto envelope = CosineStage::start (v, 1, age, v.attack > 1 ? v.attack : 1, 1.0, -0.5);
                renderGrainSpan (v, envelope, context, n, span);
                envelope.store (v, age + span);
                break;
            }
            case GrainStage::hold:
            {
                span = std::min (remaining, v.releaseStart - age);
                ConstantStage envelope { v.sustain };
                renderGrainSpan (v, envelope, context, n, span);
                break;
            }
            case GrainStage::release:
            {
                const int32_t stageLength = std::max (v.length - v.releaseStart, 1);
                const int32_t offset = age - v.releaseStart;
                span = std::min (remaining, stageLength - offset);
                auto envelope = CosineStage::start (v, 2, offset, stageLength, (double) v.sustain, 0.5);
                renderGrainSpan (v, envelope, context, n, span);
                envelope.store (v, offset + span);
                break;
            }
            case GrainStage::decay:
            {
                span = std::min (remaining, v.attack + v.decay - age);
                DecayStage envelope { age, v.attack, v.decay, (double) v.sustain };
                renderGrainSpan (v, envelope, context, n, span);
                break;
            }
            case GrainStage::cubicRelease:
            {
                span = std::min (remaining, v.length - age);
                CubicReleaseStage envelope { age, v.releaseStart, std::max (v.length - v.releaseStart, 1), (double) v.sustain };
                renderGrainSpan (v, envelope, context, n, span);
                break;
            }
            case GrainStage::formula:
            {
                // The power-curve attack and any age outside its stage: the envelope's own
                // formula at every sample, up to the next stage boundary.
                int32_t next = v.length;
                for (const int32_t boundary : { v.attack, v.attack + v.decay, v.releaseStart })
                    if (boundary > age && boundary < next)
                        next = boundary;
                span = std::clamp (next - age, 1, remaining);
                FormulaStage envelope { &v, age };
                renderGrainSpan (v, envelope, context, n, span);
                break;
            }
        }

        v.age = age + span;
        n += span;
    }

    if (v.age >= v.length)
        v.active = false;
    voice = v;
}

void GrainPlayer::finishGrainRunsRT (int numSamples, float* wetL, float* wetR) noexcept
{
    auto& s = grainScratch;
    renderGrainRunsRT (numSamples);
    for (int i = 0; i < numVoices; ++i)
    {
        const bool counting = s.active[(size_t) i] == 0 && s.targeted[(size_t) i] != 0 && s.live == 1;
        voices[(size_t) i].countdown = counting ? countdownAfter (s.countdown[(size_t) i], numSamples - s.syncedAt[(size_t) i])
                                                : s.countdown[(size_t) i];
    }

    const float* sumLeft = s.sumLeft.data();
    const float* sumRight = s.sumRight.data();
    const float* busGain = s.busGain.data();
    const float* panLeft = s.panLeft.data();
    const float* panRight = s.panRight.data();
    for (int i = 0; i < numSamples; ++i)
        wetL[i] = sumLeft[i] * busGain[i] * panLeft[i];
    for (int i = 0; i < numSamples; ++i)
        wetR[i] = sumRight[i] * busGain[i] * panRight[i];
}

} // namespace velun
