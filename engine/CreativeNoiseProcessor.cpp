#include "engine/CreativeNoiseProcessor.h"
#include "engine/HostSampleRate.h"
#include "engine/ParameterLaws.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "engine/Float4.h"

namespace velun
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float twoPi = 6.283185307179586f;
constexpr int noiseChunkLength = 64;

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// Coefficients of the topology-preserving state-variable filter for one corner and damping.
struct SvfCoefficients
{
    float a1, a2, a3;

    SvfCoefficients (double g, double k) noexcept
    {
        const double c1 = 1.0 / (1.0 + g * (g + k));
        a1 = (float) c1;
        a2 = (float) (g * c1);
        a3 = (float) (g * g * c1);
    }
};

// Moves the rain phase on n times (as the sample loop would) and writes each sample's swell of
// both channels as a pair: 0.72 + 0.28 sin (phase) at swell[2k], 0.72 + 0.28 cos (0.89 phase)
// at swell[2k + 1], the cosine as the sine a quarter turn on. A loop of its own, so that the
// polynomial's constants stay in registers.
inline void rainSwellRun (float& phase, float step, float twoPiBound, int n, float* swell) noexcept
{
    constexpr double toTurns = 1.0 / (2.0 * pi);
    const Float4 base = Float4::broadcast (0.72f), depth = Float4::broadcast (0.28f);
    float p = phase;
    for (int k = 0; k < n; ++k)
    {
        p += step;
        if (p > twoPiBound)
            p -= twoPiBound;
        const float cosineRadians = 0.89f * p;
        // The sine's turns get + 0.0 as the pair adds it, so that -0 turns become +0 alike.
        const double sineTurns = (double) p * toTurns + 0.0, cosineTurns = (double) cosineRadians * toTurns + 0.25;
        // Two lanes of one double polynomial (lane by lane sin2Pi, also far outside 0..2 pi).
        const Float4 sines = sin2PiPair (Double2::lanes (sineTurns, cosineTurns)).narrow();
        (base + depth * sines).storePair (swell + 2 * k);
    }
    phase = p;
}

// Moves the rain phase on n times without a swell: the types that do not use it keep it going.
inline void advanceRainPhase (float& phase, float step, float twoPiBound, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        phase += step;
        if (phase > twoPiBound)
            phase -= twoPiBound;
    }
}

// Both generators side by side, left in lane 0 and right in lane 1 (lanes 2 and 3 hold 0, a
// fixed point of xorshift32): one step of each, bit for bit xorshift32.
inline Int4 xorshiftPair (Int4 x) noexcept
{
    x = x ^ shiftLeft<13> (x);
    x = x ^ shiftRightLogical<17> (x);
    return x ^ shiftLeft<5> (x);
}

// The white sample in [-1, 1) of each lane of an advanced pair, from its 24 low bits (which
// convert to float exactly); lanes 2 and 3 come out 0.
inline Float4 whitePair (Int4 state) noexcept
{
    const Float4 bits = bitAnd (state, Int4::broadcast (0xFFFFFF)).toFloat();
    return bits * Float4::broadcast (1.0f / 8388608.0f) - Float4::lanes (1.0f, 1.0f, 0.0f, 0.0f);
}

// Adds n output pairs (left, right interleaved) into the bus in sample order, one channel at a
// time, so that a mono pair (left == right) receives both; four samples at a time where the
// two channels do not overlap.
inline void addOutputPairs (float* left, float* right, const float* pairs, int n) noexcept
{
    int k = 0;
    const auto l = reinterpret_cast<std::uintptr_t> (left), r = reinterpret_cast<std::uintptr_t> (right);
    const auto bytes = (std::uintptr_t) n * sizeof (float);
    if (l + bytes <= r || r + bytes <= l)
    {
        for (; k + 4 <= n; k += 4)
        {
            const Float4 a = Float4::load (pairs + 2 * k), b = Float4::load (pairs + 2 * k + 4);
            (Float4::load (left + k) + Float4::evenLanes (a, b)).store (left + k);
            (Float4::load (right + k) + Float4::oddLanes (a, b)).store (right + k);
        }
    }
    for (; k < n; ++k)
    {
        left[k] += pairs[2 * k];
        right[k] += pairs[2 * k + 1];
    }
}

// What every noise type shares per sample, both channels in lanes 0 and 1.
struct NoiseSample
{
    Float4 white, uniform, pink, brown;
};

// The noise beds: each type's kernel turns the shared sample into its bed. A kernel also keeps
// the rain phase moving over a chunk, with or without the swell it reads.
struct TapeBed
{
    float rainStep;
    void beginChunk (float& phase, int n) noexcept { advanceRainPhase (phase, rainStep, twoPi, n); }
    Float4 operator() (const NoiseSample& s, int) const noexcept
    {
        return Float4::broadcast (0.35f) * s.brown + Float4::broadcast (0.65f) * s.pink;
    }
};

struct VinylBed
{
    float rainStep;
    void beginChunk (float& phase, int n) noexcept { advanceRainPhase (phase, rainStep, twoPi, n); }
    Float4 operator() (const NoiseSample& s, int) const noexcept
    {
        return Float4::broadcast (0.55f) * s.brown + Float4::broadcast (0.30f) * s.pink;
    }
};

struct RainBed
{
    float rainStep;
    float swell[2 * noiseChunkLength];
    void beginChunk (float& phase, int n) noexcept { rainSwellRun (phase, rainStep, twoPi, n, swell); }
    Float4 operator() (const NoiseSample& s, int k) const noexcept
    {
        return (Float4::broadcast (0.78f) * s.pink + Float4::broadcast (0.25f * 0.22f) * s.white)
               * Float4::loadPair (swell + 2 * k);
    }
};

struct StaticBed
{
    float rainStep;
    float pStatic;
    void beginChunk (float& phase, int n) noexcept { advanceRainPhase (phase, rainStep, twoPi, n); }
    Float4 operator() (const NoiseSample& s, int) const noexcept
    {
        Float4 bed = Float4::broadcast (0.25f) * s.pink;
        // The clicks, channel by channel, on the samples that have one.
        if ((signBits (lessThan (s.uniform, Float4::broadcast (pStatic))) & 3) != 0)
        {
            float w[4], u[4], b[4];
            s.white.store (w);
            s.uniform.store (u);
            bed.store (b);
            for (int ch = 0; ch < 2; ++ch)
                if (u[ch] < pStatic)
                    b[ch] += w[1 - ch] >= 0.0f ? 0.85f : -0.85f;
            bed = Float4::load (b);
        }
        return bed;
    }
};

// Every state of both channels in lanes 0 and 1 of one value each (left, right); lanes 2 and 3
// carry zeros.
struct NoiseLanes
{
    Float4 pink0, pink1, pink2, brown, crackle, thump, thumpS1, thumpS2, outS1, outS2;
    Int4 noise;
};

// One block's settings of the loop.
struct NoiseBlock
{
    SvfCoefficients thumpFilter, outFilter;
    float pCrackle, pThump;
    bool impulsesOn;
    float crackleDecay, thumpDecay, lpGain, bpGain;
    float target, attackCoeff, releaseCoeff;
};

struct Svf4
{
    Float4 a1, a2, a3;
    explicit Svf4 (const SvfCoefficients& c) noexcept
        : a1 (Float4::broadcast (c.a1)), a2 (Float4::broadcast (c.a2)), a3 (Float4::broadcast (c.a3)) {}

    // One step of the topology-preserving state-variable filter: the band-pass, with the
    // low-pass in lp.
    Float4 tick (Float4 x, Float4& s1, Float4& s2, Float4& lp) const noexcept
    {
        const Float4 d = x - s2;
        const Float4 bp = a1 * s1 + a2 * d;
        lp = (s2 + a2 * s1) + a3 * d;
        s1 = (bp + bp) - s1; // 2 bp, exactly
        s2 = (lp + lp) - s2;
        return bp;
    }
};

// Crackles and thumps start on the channels whose uniform falls below their probability; each
// channel's sign and size come from the other channel's draw.
inline void startImpulses (NoiseLanes& st, const NoiseSample& s, const NoiseBlock& b) noexcept
{
    float w[4], u[4], crackles[4], thumps[4];
    s.white.store (w);
    s.uniform.store (u);
    st.crackle.store (crackles);
    st.thump.store (thumps);
    if (u[0] < b.pCrackle)
        crackles[0] = (w[1] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[1]);
    if (u[1] < b.pCrackle)
        crackles[1] = (w[0] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[0]);
    if (u[0] < b.pThump)
        thumps[0] = 0.7f + 0.6f * u[1];
    if (u[1] < b.pThump)
        thumps[1] = 0.7f + 0.6f * u[0];
    st.crackle = Float4::load (crackles);
    st.thump = Float4::load (thumps);
}

// The one loop every noise type runs: both channels' white, pink and brown noise, the type's
// bed, the impulses, the thump and output filters and the level, added into the bus a chunk at
// a time. With gainFixed the follower stands still over the block (its step no longer moves
// it), so the gain is one value.
template <bool gainFixed, typename Bed>
void renderNoise (NoiseLanes& lanes, Bed& bed, const NoiseBlock& b, float& followerState, float& phase,
                  float* left, float* right, int numSamples) noexcept
{
    using F = Float4;
    // The states in locals, where the bus's floats cannot alias them.
    NoiseLanes st = lanes;
    float follower = followerState;
    const Svf4 thumpSvf (b.thumpFilter), outSvf (b.outFilter);
    const F crackleDecay = F::broadcast (b.crackleDecay), thumpDecay = F::broadcast (b.thumpDecay);
    const F lpGain = F::broadcast (b.lpGain), bpGain = F::broadcast (b.bpGain);
    // Impulses are rare: one test of both channels' uniforms against the likelier of the two
    // kinds, the scalar steps only on a hit.
    const F pImpulse = F::broadcast (std::max (b.pCrackle, b.pThump));
    const F fixedGain = F::broadcast (0.42f * follower * follower);

    float outPairs[2 * noiseChunkLength];
    for (int start = 0; start < numSamples; start += noiseChunkLength)
    {
        const int n = std::min (noiseChunkLength, numSamples - start);
        bed.beginChunk (phase, n);
        for (int k = 0; k < n; ++k)
        {
            F gain = fixedGain;
            if constexpr (! gainFixed)
            {
                follower += (b.target - follower) * (follower < b.target ? b.attackCoeff : b.releaseCoeff);
                gain = F::broadcast (0.42f * follower * follower);
            }

            NoiseSample s;
            st.noise = xorshiftPair (st.noise);
            s.white = whitePair (st.noise);
            s.uniform = (s.white + F::broadcast (1.0f)) * F::broadcast (0.5f);

            // Economy three-pole pink filter (after Paul Kellet).
            st.pink0 = F::broadcast (0.99765f) * st.pink0 + F::broadcast (0.0990460f) * s.white;
            st.pink1 = F::broadcast (0.96300f) * st.pink1 + F::broadcast (0.2965164f) * s.white;
            st.pink2 = F::broadcast (0.57000f) * st.pink2 + F::broadcast (1.0526913f) * s.white;
            s.pink = (((st.pink0 + st.pink1) + st.pink2) + F::broadcast (0.1848f) * s.white) * F::broadcast (0.22f);
            // std::clamp to +-1 (never NaN here).
            st.brown = min (max (F::broadcast (0.988f) * st.brown + F::broadcast (0.028f) * s.white, F::broadcast (-1.0f)),
                            F::broadcast (1.0f));
            s.brown = st.brown;

            const F bedSample = bed (s, k);

            if (b.impulsesOn && (signBits (lessThan (s.uniform, pImpulse)) & 3) != 0)
                startImpulses (st, s, b);

            st.crackle = st.crackle * crackleDecay;
            st.thump = st.thump * thumpDecay;
            F lp;
            const F thumpSound = thumpSvf.tick (st.thump * s.white, st.thumpS1, st.thumpS2, lp);
            const F x = (bedSample + F::broadcast (0.75f) * st.crackle) + F::broadcast (1.35f) * thumpSound;
            const F bp = outSvf.tick (x, st.outS1, st.outS2, lp);
            ((lp * lpGain + bp * bpGain) * gain).storePair (outPairs + 2 * k);
        }
        addOutputPairs (left + start, right + start, outPairs, n);
    }
    lanes = st;
    followerState = follower;
}

} // namespace

void CreativeNoiseProcessor::prepare (double newSampleRate, uint32_t newSeedLeft, uint32_t newSeedRight) noexcept
{
    sampleRate = velun::usableSampleRate (newSampleRate);
    seedLeft = newSeedLeft != 0 ? newSeedLeft : defaultSeedLeft;
    seedRight = newSeedRight != 0 ? newSeedRight : defaultSeedRight;
    reset();
}

void CreativeNoiseProcessor::reset() noexcept
{
    levelFollower = 0.0f;
    channels[0] = ChannelState {};
    channels[1] = ChannelState {};
}

void CreativeNoiseProcessor::processAddStereo (float* left, float* right, int numSamples, bool enabled,
                                               bool audible, NoiseType type, float level, float crackle,
                                               float cutoff, float shape) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;
    if (right == nullptr)
        right = left;

    if (! std::isfinite (levelFollower))
        levelFollower = 0.0f;

    const float target = (enabled && audible) ? clamp01 (finiteOr (level, 0.45f)) : 0.0f;
    if (target < 0.0005f && levelFollower < 0.0005f)
        return;

    crackle = clamp01 (finiteOr (crackle, 0.38f));
    cutoff = clamp01 (finiteOr (cutoff, 0.68f));
    shape = clamp01 (finiteOr (shape, 0.22f));

    const double fs = sampleRate;

    if (! std::isfinite (smoothedCutoff))
        smoothedCutoff = cutoff;
    smoothedCutoff += (cutoff - smoothedCutoff) * 0.18f;
    const double outHz = std::min (noiseCutoffHz (smoothedCutoff), 0.44 * fs);

    const float sh = std::pow (shape, 0.85f);
    const float k = 1.38f - 1.12f * sh;
    const SvfCoefficients outFilter (std::tan (pi * outHz / fs), (double) k);
    const SvfCoefficients thumpFilter (std::tan (pi * std::min (850.0, 0.44 * fs) / fs), 0.85);

    if (type == NoiseType::Vinyl)
        crackle = std::max (crackle, 0.18f); // vinyl always has some surface noise

    // Probabilities are tuned per sample at 48 kHz; q keeps the events per second constant.
    const float q = (float) (48000.0 / fs);
    const float pCrackle = (0.0085f * crackle * crackle + 0.0002f * crackle) * q;
    const float pThump = 0.0014f * crackle * crackle * q;
    const float pStatic = (0.035f * shape + 0.004f) * q;
    const bool impulsesOn = crackle > 0.002f;

    const float crackleDecay = (float) std::exp (-1.0 / std::max (0.0007 * fs, 1.0)); // 0.7 ms
    const float thumpDecay = (float) std::exp (-1.0 / std::max (0.0028 * fs, 1.0));   // 2.8 ms
    const float releaseCoeff = (float) (1.0 - std::exp (-1.0 / std::max (0.7 * fs, 64.0))); // 0.7 s
    const float attackCoeff = 0.0015f;
    const float rainStep = (float) (2.0 * pi * 0.23 / fs);

    const float lpGain = 1.0f - 0.85f * shape;
    const float bpGain = std::max (k, 0.85f) * 1.15f * shape;

    // Every state in locals (the output pair could alias the members, which would make each
    // sample reload them) and the noise type resolved outside the loop: one loop per type.
    uint32_t stateL = seedLeft;
    uint32_t stateR = seedRight;
    float follower = levelFollower;
    float phase = rainPhase;
    ChannelState channelState[2] = { channels[0], channels[1] };

    // Once a step leaves the follower where it stands, it stands there for the whole block (the
    // target is fixed): the output gain is then one value.
    const bool settled = follower + (target - follower) * (follower < target ? attackCoeff : releaseCoeff) == follower;

    const NoiseBlock block { thumpFilter, outFilter, pCrackle, pThump, impulsesOn, crackleDecay, thumpDecay,
                             lpGain, bpGain, target, attackCoeff, releaseCoeff };
    ChannelState& cl = channelState[0];
    ChannelState& cr = channelState[1];
    const auto pair = [] (float l, float r) noexcept { return Float4::lanes (l, r, 0.0f, 0.0f); };
    NoiseLanes lanes { pair (cl.pink[0], cr.pink[0]), pair (cl.pink[1], cr.pink[1]), pair (cl.pink[2], cr.pink[2]),
                       pair (cl.brown, cr.brown), pair (cl.crackle, cr.crackle), pair (cl.thump, cr.thump),
                       pair (cl.thumpS1, cr.thumpS1), pair (cl.thumpS2, cr.thumpS2),
                       pair (cl.outS1, cr.outS1), pair (cl.outS2, cr.outS2),
                       Int4::lanes ((int32_t) stateL, (int32_t) stateR, 0, 0) };

    const auto render = [&] (auto&& bed) noexcept
    {
        if (settled)
            renderNoise<true> (lanes, bed, block, follower, phase, left, right, numSamples);
        else
            renderNoise<false> (lanes, bed, block, follower, phase, left, right, numSamples);
    };

    switch (type)
    {
        case NoiseType::Tape:   render (TapeBed { rainStep }); break;
        case NoiseType::Vinyl:  render (VinylBed { rainStep }); break;
        case NoiseType::Rain:   render (RainBed { rainStep, {} }); break;
        case NoiseType::Static:
        default:                render (StaticBed { rainStep, pStatic }); break;
    }

    const auto keep = [] (Float4 v, float& l, float& r) noexcept { l = v.lane<0>(); r = v.lane<1>(); };
    keep (lanes.pink0, cl.pink[0], cr.pink[0]);
    keep (lanes.pink1, cl.pink[1], cr.pink[1]);
    keep (lanes.pink2, cl.pink[2], cr.pink[2]);
    keep (lanes.brown, cl.brown, cr.brown);
    keep (lanes.crackle, cl.crackle, cr.crackle);
    keep (lanes.thump, cl.thump, cr.thump);
    keep (lanes.thumpS1, cl.thumpS1, cr.thumpS1);
    keep (lanes.thumpS2, cl.thumpS2, cr.thumpS2);
    keep (lanes.outS1, cl.outS1, cr.outS1);
    keep (lanes.outS2, cl.outS2, cr.outS2);
    stateL = (uint32_t) lanes.noise.lane<0>();
    stateR = (uint32_t) lanes.noise.lane<1>();

    levelFollower = follower;
    rainPhase = phase;
    channels[0] = channelState[0];
    channels[1] = channelState[1];
    seedLeft = stateL;
    seedRight = stateR;
}

} // namespace velun
