#include "engine/CreativeNoiseProcessor.h"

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

struct SvfOutputs
{
    float lp, bp;
};

inline SvfOutputs tickSvf (const SvfCoefficients& c, float x, float& s1, float& s2) noexcept
{
    const float d = x - s2;
    const float bp = c.a1 * s1 + c.a2 * d;
    const float lp = s2 + c.a2 * s1 + c.a3 * d;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * lp - s2;
    return { lp, bp };
}

// The rain swell's sine and cosine of an angle in radians, through the double polynomial of
// the effects (within a float step of sinf and cosf, without a libm call per sample).
inline float rainSin (float radians) noexcept { return (float) sin2Pi ((double) radians * (1.0 / (2.0 * pi))); }
inline float rainCos (float radians) noexcept { return (float) cos2Pi ((double) radians * (1.0 / (2.0 * pi))); }

// Next white sample in [-1, 1) from the 24 low bits of the advanced state.
inline float nextWhite (uint32_t& state) noexcept
{
    xorshift32 (state);
    return (float) (state & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
}

#if SORVANE_SIMD_SSE2
// Both generators side by side, left in lane 0 and right in lane 1 (lanes 2 and 3 hold 0, a
// fixed point of xorshift32): one step of each, bit for bit xorshift32.
inline __m128i xorshiftPair (__m128i x) noexcept
{
    x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
    x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
    return _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
}

// nextWhite of both lanes of an advanced pair (24 bits convert to float exactly); lanes 2 and
// 3 come out 0.
inline __m128 whitePair (__m128i state) noexcept
{
    const __m128 bits = _mm_cvtepi32_ps (_mm_and_si128 (state, _mm_set1_epi32 (0xFFFFFF)));
    return _mm_sub_ps (_mm_mul_ps (bits, _mm_set1_ps (1.0f / 8388608.0f)), _mm_setr_ps (1.0f, 1.0f, 0.0f, 0.0f));
}

// Moves the rain phase on n times (as the sample loop does) and writes each sample's swell of
// both channels as a pair, bit for bit the scalar one: 0.72 + 0.28 rainSin (phase) at
// swell[2k], 0.72 + 0.28 rainCos (0.89 phase) at swell[2k + 1]. A loop of its own, so that the
// polynomial's constants stay in registers.
inline void rainSwellRun (float& phase, float step, float twoPiBound, int n, float* swell) noexcept
{
    const __m128d toTurns = _mm_set1_pd (1.0 / (2.0 * pi)), cosineShift = _mm_setr_pd (0.0, 0.25);
    const __m128 base = _mm_set1_ps (0.72f), depth = _mm_set1_ps (0.28f);
    float p = phase;
    for (int k = 0; k < n; ++k)
    {
        p += step;
        if (p > twoPiBound)
            p -= twoPiBound;
        const float cosineRadians = 0.89f * p;
        const __m128d turns = _mm_add_pd (_mm_mul_pd (_mm_setr_pd ((double) p, (double) cosineRadians), toTurns), cosineShift);
        const __m128d sines = sin2PiPair (turns); // lane by lane sin2Pi, also far outside 0..2 pi
        _mm_storel_pi (reinterpret_cast<__m64*> (swell + 2 * k), _mm_add_ps (base, _mm_mul_ps (depth, _mm_cvtpd_ps (sines))));
    }
    phase = p;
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
            const __m128 a = _mm_loadu_ps (pairs + 2 * k), b = _mm_loadu_ps (pairs + 2 * k + 4);
            _mm_storeu_ps (left + k, _mm_add_ps (_mm_loadu_ps (left + k), _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0))));
            _mm_storeu_ps (right + k, _mm_add_ps (_mm_loadu_ps (right + k), _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1))));
        }
    }
    for (; k < n; ++k)
    {
        left[k] += pairs[2 * k];
        right[k] += pairs[2 * k + 1];
    }
}
#endif
} // namespace

void CreativeNoiseProcessor::prepare (double newSampleRate, uint32_t newSeedLeft, uint32_t newSeedRight) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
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
    const double outHz = std::min (60.0 * std::pow (300.0, (double) clamp01 (smoothedCutoff)), 0.44 * fs);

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

#if SORVANE_SIMD_SSE2
    // Once a step leaves the follower where it stands, it stands there for the whole block (the
    // target is fixed): the output gain is then one value.
    const bool settled = follower + (target - follower) * (follower < target ? attackCoeff : releaseCoeff) == follower;

    const auto render = [&] (auto typeTag, auto settledTag) noexcept
    {
        constexpr NoiseType kind = decltype (typeTag)::value;
        constexpr bool gainFixed = decltype (settledTag)::value;
        ChannelState& cl = channelState[0];
        ChannelState& cr = channelState[1];
        // Both channels run the same steps: lanes 0 and 1 of one register each (left, right),
        // every lane with the scalar operations in their order. Lanes 2 and 3 carry zeros. Every
        // factor is spread over a register before the loop: the loop has no registers to spare.
        const auto pair = [] (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
        __m128 pink0 = pair (cl.pink[0], cr.pink[0]), pink1 = pair (cl.pink[1], cr.pink[1]);
        __m128 pink2 = pair (cl.pink[2], cr.pink[2]), brown = pair (cl.brown, cr.brown);
        __m128 crackleV = pair (cl.crackle, cr.crackle), thumpV = pair (cl.thump, cr.thump);
        __m128 thumpS1 = pair (cl.thumpS1, cr.thumpS1), thumpS2 = pair (cl.thumpS2, cr.thumpS2);
        __m128 outS1 = pair (cl.outS1, cr.outS1), outS2 = pair (cl.outS2, cr.outS2);
        __m128i noiseState = _mm_setr_epi32 ((int) stateL, (int) stateR, 0, 0);

        struct Svf4
        {
            __m128 a1, a2, a3;
            explicit Svf4 (const SvfCoefficients& c) noexcept
                : a1 (_mm_set1_ps (c.a1)), a2 (_mm_set1_ps (c.a2)), a3 (_mm_set1_ps (c.a3)) {}
        };
        const Svf4 thumpSvf (thumpFilter), outSvf (outFilter);
        const auto tick = [] (const Svf4& c, __m128 x, __m128& s1, __m128& s2, __m128& lp) noexcept
        {
            const __m128 d = _mm_sub_ps (x, s2);
            const __m128 bp = _mm_add_ps (_mm_mul_ps (c.a1, s1), _mm_mul_ps (c.a2, d));
            lp = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (c.a2, s1)), _mm_mul_ps (c.a3, d));
            s1 = _mm_sub_ps (_mm_add_ps (bp, bp), s1); // 2 bp, exactly
            s2 = _mm_sub_ps (_mm_add_ps (lp, lp), s2);
            return bp;
        };
        const __m128 crackleDecayV = _mm_set1_ps (crackleDecay), thumpDecayV = _mm_set1_ps (thumpDecay);
        const __m128 lpGainV = _mm_set1_ps (lpGain), bpGainV = _mm_set1_ps (bpGain);
        const __m128 pStaticV = _mm_set1_ps (pStatic);
        // Impulses are rare: one test of both channels' uniforms against the likelier of the two
        // kinds, the scalar steps only on a hit.
        const __m128 pImpulse = _mm_set1_ps (std::max (pCrackle, pThump));
        const auto startImpulses = [&] (__m128 wv, __m128 uv) noexcept
        {
            float w[4], u[4], crackles[4], thumps[4];
            _mm_storeu_ps (w, wv);
            _mm_storeu_ps (u, uv);
            _mm_storeu_ps (crackles, crackleV);
            _mm_storeu_ps (thumps, thumpV);
            if (u[0] < pCrackle)
                crackles[0] = (w[1] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[1]);
            if (u[1] < pCrackle)
                crackles[1] = (w[0] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[0]);
            if (u[0] < pThump)
                thumps[0] = 0.7f + 0.6f * u[1];
            if (u[1] < pThump)
                thumps[1] = 0.7f + 0.6f * u[0];
            crackleV = _mm_loadu_ps (crackles);
            thumpV = _mm_loadu_ps (thumps);
        };
        const __m128 fixedGain = _mm_set1_ps (0.42f * follower * follower);

        constexpr int chunkLength = 64;
        float swell[2 * chunkLength];
        float outPairs[2 * chunkLength];
        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const int n = std::min (chunkLength, numSamples - start);
            if constexpr (kind == NoiseType::Rain)
                rainSwellRun (phase, rainStep, twoPi, n, swell);
            for (int k = 0; k < n; ++k)
            {
                __m128 gain = fixedGain;
                if constexpr (! gainFixed)
                {
                    follower += (target - follower) * (follower < target ? attackCoeff : releaseCoeff);
                    gain = _mm_set1_ps (0.42f * follower * follower);
                }

                noiseState = xorshiftPair (noiseState);
                const __m128 wv = whitePair (noiseState);
                const __m128 uv = _mm_mul_ps (_mm_add_ps (wv, _mm_set1_ps (1.0f)), _mm_set1_ps (0.5f));

                if constexpr (kind != NoiseType::Rain)
                {
                    phase += rainStep;
                    if (phase > twoPi)
                        phase -= twoPi;
                }

                // Economy three-pole pink filter (after Paul Kellet).
                pink0 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.99765f), pink0), _mm_mul_ps (_mm_set1_ps (0.0990460f), wv));
                pink1 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.96300f), pink1), _mm_mul_ps (_mm_set1_ps (0.2965164f), wv));
                pink2 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.57000f), pink2), _mm_mul_ps (_mm_set1_ps (1.0526913f), wv));
                const __m128 pink = _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (pink0, pink1), pink2),
                                                            _mm_mul_ps (_mm_set1_ps (0.1848f), wv)),
                                                _mm_set1_ps (0.22f));
                // std::clamp to +-1 (never NaN here).
                brown = _mm_min_ps (_mm_max_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.988f), brown),
                                                            _mm_mul_ps (_mm_set1_ps (0.028f), wv)),
                                                _mm_set1_ps (-1.0f)),
                                    _mm_set1_ps (1.0f));
                __m128 bedV;
                switch (kind)
                {
                    case NoiseType::Tape:
                        bedV = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.35f), brown), _mm_mul_ps (_mm_set1_ps (0.65f), pink));
                        break;
                    case NoiseType::Vinyl:
                        bedV = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.55f), brown), _mm_mul_ps (_mm_set1_ps (0.30f), pink));
                        break;
                    case NoiseType::Rain:
                    {
                        // The pair's upper lanes load as 0.
                        const __m128 swellV = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (swell + 2 * k)));
                        bedV = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.78f), pink), _mm_mul_ps (_mm_set1_ps (0.25f * 0.22f), wv)),
                                           swellV);
                        break;
                    }
                    case NoiseType::Static:
                    default:
                        bedV = _mm_mul_ps (_mm_set1_ps (0.25f), pink);
                        // The clicks, channel by channel, on the samples that have one.
                        if ((_mm_movemask_ps (_mm_cmplt_ps (uv, pStaticV)) & 3) != 0)
                        {
                            float w[4], u[4], bed[4];
                            _mm_storeu_ps (w, wv);
                            _mm_storeu_ps (u, uv);
                            _mm_storeu_ps (bed, bedV);
                            for (int ch = 0; ch < 2; ++ch)
                                if (u[ch] < pStatic)
                                    bed[ch] += w[1 - ch] >= 0.0f ? 0.85f : -0.85f;
                            bedV = _mm_loadu_ps (bed);
                        }
                        break;
                }

                if (impulsesOn && (_mm_movemask_ps (_mm_cmplt_ps (uv, pImpulse)) & 3) != 0)
                    startImpulses (wv, uv);

                crackleV = _mm_mul_ps (crackleV, crackleDecayV);
                thumpV = _mm_mul_ps (thumpV, thumpDecayV);
                __m128 lp;
                const __m128 thumpSound = tick (thumpSvf, _mm_mul_ps (thumpV, wv), thumpS1, thumpS2, lp);
                const __m128 x = _mm_add_ps (_mm_add_ps (bedV, _mm_mul_ps (_mm_set1_ps (0.75f), crackleV)),
                                             _mm_mul_ps (_mm_set1_ps (1.35f), thumpSound));
                const __m128 bp = tick (outSvf, x, outS1, outS2, lp);
                const __m128 out = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (lp, lpGainV), _mm_mul_ps (bp, bpGainV)), gain);
                _mm_storel_pi (reinterpret_cast<__m64*> (outPairs + 2 * k), out);
            }
            addOutputPairs (left + start, right + start, outPairs, n);
        }

        const auto lane = [] (__m128 v, int i) noexcept
        {
            float values[4];
            _mm_storeu_ps (values, v);
            return values[i];
        };
        const auto keep = [&lane] (__m128 v, float& l, float& r) noexcept { l = lane (v, 0); r = lane (v, 1); };
        keep (pink0, cl.pink[0], cr.pink[0]);
        keep (pink1, cl.pink[1], cr.pink[1]);
        keep (pink2, cl.pink[2], cr.pink[2]);
        keep (brown, cl.brown, cr.brown);
        keep (crackleV, cl.crackle, cr.crackle);
        keep (thumpV, cl.thump, cr.thump);
        keep (thumpS1, cl.thumpS1, cr.thumpS1);
        keep (thumpS2, cl.thumpS2, cr.thumpS2);
        keep (outS1, cl.outS1, cr.outS1);
        keep (outS2, cl.outS2, cr.outS2);
        stateL = (uint32_t) _mm_cvtsi128_si32 (noiseState);
        stateR = (uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (noiseState, 1));
    };

    const auto renderType = [&] (auto typeTag) noexcept
    {
        if (settled)
            render (typeTag, std::true_type {});
        else
            render (typeTag, std::false_type {});
    };
#else
    const auto renderType = [&] (auto typeTag) noexcept
    {
        constexpr NoiseType kind = decltype (typeTag)::value;
        ChannelState& cl = channelState[0];
        ChannelState& cr = channelState[1];

        for (int i = 0; i < numSamples; ++i)
        {
            follower += (target - follower) * (follower < target ? attackCoeff : releaseCoeff);

            const float w[2] = { nextWhite (stateL), nextWhite (stateR) };
            const float u[2] = { (w[0] + 1.0f) * 0.5f, (w[1] + 1.0f) * 0.5f };

            phase += rainStep;
            if (phase > twoPi)
                phase -= twoPi;

            float bed[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                ChannelState& s = channelState[ch];
                const float wc = w[ch];

                // Economy three-pole pink filter (after Paul Kellet).
                s.pink[0] = 0.99765f * s.pink[0] + 0.0990460f * wc;
                s.pink[1] = 0.96300f * s.pink[1] + 0.2965164f * wc;
                s.pink[2] = 0.57000f * s.pink[2] + 1.0526913f * wc;
                const float pink = (s.pink[0] + s.pink[1] + s.pink[2] + 0.1848f * wc) * 0.22f;

                s.brown = std::clamp (0.988f * s.brown + 0.028f * wc, -1.0f, 1.0f);

                switch (kind)
                {
                    case NoiseType::Tape:
                        bed[ch] = 0.35f * s.brown + 0.65f * pink;
                        break;
                    case NoiseType::Vinyl:
                        bed[ch] = 0.55f * s.brown + 0.30f * pink;
                        break;
                    case NoiseType::Rain:
                    {
                        const float swell = ch == 0 ? 0.72f + 0.28f * rainSin (phase)
                                                    : 0.72f + 0.28f * rainCos (0.89f * phase);
                        bed[ch] = (0.78f * pink + 0.25f * 0.22f * wc) * swell;
                        break;
                    }
                    case NoiseType::Static:
                    default:
                    {
                        bed[ch] = 0.25f * pink;
                        if (u[ch] < pStatic)
                            bed[ch] += w[1 - ch] >= 0.0f ? 0.85f : -0.85f;
                        break;
                    }
                }
            }

            if (impulsesOn)
            {
                if (u[0] < pCrackle)
                    cl.crackle = (w[1] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[1]);
                if (u[1] < pCrackle)
                    cr.crackle = (w[0] >= 0.0f ? 1.0f : -1.0f) * (0.35f + 0.65f * u[0]);
                if (u[0] < pThump)
                    cl.thump = 0.7f + 0.6f * u[1];
                if (u[1] < pThump)
                    cr.thump = 0.7f + 0.6f * u[0];
            }

            const float gain = 0.42f * follower * follower;
            float* outs[2] = { left, right };

            for (int ch = 0; ch < 2; ++ch)
            {
                ChannelState& s = channelState[ch];
                s.crackle *= crackleDecay;
                s.thump *= thumpDecay;

                const float thumpSound = tickSvf (thumpFilter, s.thump * w[ch], s.thumpS1, s.thumpS2).bp;
                const float x = bed[ch] + 0.75f * s.crackle + 1.35f * thumpSound;
                const SvfOutputs y = tickSvf (outFilter, x, s.outS1, s.outS2);

                // Adds one channel at a time, so a mono pair (left == right) receives both.
                outs[ch][i] += (y.lp * lpGain + y.bp * bpGain) * gain;
            }
        }
    };
#endif

    switch (type)
    {
        case NoiseType::Tape:   renderType (std::integral_constant<NoiseType, NoiseType::Tape> {}); break;
        case NoiseType::Vinyl:  renderType (std::integral_constant<NoiseType, NoiseType::Vinyl> {}); break;
        case NoiseType::Rain:   renderType (std::integral_constant<NoiseType, NoiseType::Rain> {}); break;
        case NoiseType::Static:
        default:                renderType (std::integral_constant<NoiseType, NoiseType::Static> {}); break;
    }

    levelFollower = follower;
    rainPhase = phase;
    channels[0] = channelState[0];
    channels[1] = channelState[1];
    seedLeft = stateL;
    seedRight = stateR;
}

} // namespace velun
