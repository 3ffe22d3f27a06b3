#include "engine/CreativeNoiseProcessor.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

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

    const auto render = [&] (auto typeTag) noexcept
    {
        constexpr NoiseType kind = decltype (typeTag)::value;
        ChannelState& cl = channelState[0];
        ChannelState& cr = channelState[1];
#if defined(__SSE2__)
        // Both channels run the same filters: lanes 0 and 1 of one register each (left, right),
        // every lane with the scalar operations in their order. Lanes 2 and 3 carry zeros.
        const auto pair = [] (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
        const auto lane = [] (__m128 v, int i) noexcept
        {
            float out[4];
            _mm_storeu_ps (out, v);
            return out[i];
        };
        __m128 pink0 = pair (cl.pink[0], cr.pink[0]), pink1 = pair (cl.pink[1], cr.pink[1]);
        __m128 pink2 = pair (cl.pink[2], cr.pink[2]), brown = pair (cl.brown, cr.brown);
        __m128 thumpS1 = pair (cl.thumpS1, cr.thumpS1), thumpS2 = pair (cl.thumpS2, cr.thumpS2);
        __m128 outS1 = pair (cl.outS1, cr.outS1), outS2 = pair (cl.outS2, cr.outS2);
        const __m128 two = _mm_set1_ps (2.0f);
        const auto tick = [&two] (const SvfCoefficients& c, __m128 x, __m128& s1, __m128& s2, __m128& lp) noexcept
        {
            const __m128 d = _mm_sub_ps (x, s2);
            const __m128 bp = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (c.a1), s1), _mm_mul_ps (_mm_set1_ps (c.a2), d));
            lp = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (_mm_set1_ps (c.a2), s1)), _mm_mul_ps (_mm_set1_ps (c.a3), d));
            s1 = _mm_sub_ps (_mm_mul_ps (two, bp), s1);
            s2 = _mm_sub_ps (_mm_mul_ps (two, lp), s2);
            return bp;
        };
#endif

        for (int i = 0; i < numSamples; ++i)
        {
            follower += (target - follower) * (follower < target ? attackCoeff : releaseCoeff);

            const float w[2] = { nextWhite (stateL), nextWhite (stateR) };
            const float u[2] = { (w[0] + 1.0f) * 0.5f, (w[1] + 1.0f) * 0.5f };

            phase += rainStep;
            if (phase > twoPi)
                phase -= twoPi;

            float bed[2];
#if defined(__SSE2__)
            const __m128 wv = pair (w[0], w[1]);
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
                    const __m128 swell = pair (0.72f + 0.28f * rainSin (phase), 0.72f + 0.28f * rainCos (0.89f * phase));
                    bedV = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.78f), pink), _mm_mul_ps (_mm_set1_ps (0.25f * 0.22f), wv)),
                                       swell);
                    break;
                }
                case NoiseType::Static:
                default:
                    bedV = _mm_mul_ps (_mm_set1_ps (0.25f), pink);
                    break;
            }
            if (kind != NoiseType::Tape && kind != NoiseType::Vinyl && kind != NoiseType::Rain)
            {
                // Static: the clicks, channel by channel.
                bed[0] = lane (bedV, 0);
                bed[1] = lane (bedV, 1);
                for (int ch = 0; ch < 2; ++ch)
                    if (u[ch] < pStatic)
                        bed[ch] += w[1 - ch] >= 0.0f ? 0.85f : -0.85f;
                bedV = pair (bed[0], bed[1]);
            }
#else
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
#endif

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
#if defined(__SSE2__)
            cl.crackle *= crackleDecay;
            cr.crackle *= crackleDecay;
            cl.thump *= thumpDecay;
            cr.thump *= thumpDecay;
            __m128 lp;
            const __m128 thumpSound = tick (thumpFilter, _mm_mul_ps (pair (cl.thump, cr.thump), wv), thumpS1, thumpS2, lp);
            const __m128 x = _mm_add_ps (_mm_add_ps (bedV, _mm_mul_ps (_mm_set1_ps (0.75f), pair (cl.crackle, cr.crackle))),
                                         _mm_mul_ps (_mm_set1_ps (1.35f), thumpSound));
            const __m128 bp = tick (outFilter, x, outS1, outS2, lp);
            const __m128 out = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (lp, _mm_set1_ps (lpGain)), _mm_mul_ps (bp, _mm_set1_ps (bpGain))),
                                           _mm_set1_ps (gain));
            // Adds one channel at a time, so a mono pair (left == right) receives both.
            left[i] += lane (out, 0);
            right[i] += lane (out, 1);
#else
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
#endif
        }
#if defined(__SSE2__)
        const auto keep = [&lane] (__m128 v, float& l, float& r) noexcept { l = lane (v, 0); r = lane (v, 1); };
        keep (pink0, cl.pink[0], cr.pink[0]);
        keep (pink1, cl.pink[1], cr.pink[1]);
        keep (pink2, cl.pink[2], cr.pink[2]);
        keep (brown, cl.brown, cr.brown);
        keep (thumpS1, cl.thumpS1, cr.thumpS1);
        keep (thumpS2, cl.thumpS2, cr.thumpS2);
        keep (outS1, cl.outS1, cr.outS1);
        keep (outS2, cl.outS2, cr.outS2);
#endif
    };

    switch (type)
    {
        case NoiseType::Tape:   render (std::integral_constant<NoiseType, NoiseType::Tape> {}); break;
        case NoiseType::Vinyl:  render (std::integral_constant<NoiseType, NoiseType::Vinyl> {}); break;
        case NoiseType::Rain:   render (std::integral_constant<NoiseType, NoiseType::Rain> {}); break;
        case NoiseType::Static:
        default:                render (std::integral_constant<NoiseType, NoiseType::Static> {}); break;
    }

    levelFollower = follower;
    rainPhase = phase;
    channels[0] = channelState[0];
    channels[1] = channelState[1];
    seedLeft = stateL;
    seedRight = stateR;
}

} // namespace velun
