#include "engine/fx/SubAbyss.h"

#include "engine/DspHelpers.h"
#include "engine/fx/FxFastTrig.h"

#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace velun
{
void SubAbyss::prepare (double sampleRate)
{
    coeff = onePoleCoefficient (210.0, sampleRate);
    reset();
}

void SubAbyss::reset() noexcept
{
    rotating = false;
    phase = 0.0;
    deep[0] = deep[1] = 0.0f;
}

void SubAbyss::updateStep (const StereoDelayPair& pair) noexcept
{
    if (pair.length() != stepLength) // divide once per line size, not per sample
    {
        stepLength = pair.length();
        step = 0.5 / (double) (pair.length() - 12);
    }
}

void SubAbyss::startRotor (const StereoDelayPair& pair) noexcept
{
    updateStep (pair);
    rotor.start (phase, step);
    rotating = true;
}

void SubAbyss::processSample (const StereoDelayPair& pair, float& xL, float& xR, float amount) noexcept
{
    const double W = (double) (pair.length() - 12);
    updateStep (pair);
    phase += step;
    if (phase >= 1.0)
        phase -= 1.0;
    double other = phase + 0.5;
    if (other >= 1.0)
        other -= 1.0;

    // Delays that grow with the phase read at half speed: one octave down.
    const double tapA = phase * W + 2.0, tapB = other * W + 2.0;
    double cosine;
    if (rotating)
    {
        rotor.next();
        cosine = rotor.c;
    }
    else
    {
        cosine = cos2Pi (phase);
    }
    const float w = (float) (0.5 - 0.5 * cosine);
#if defined(__SSE2__)
    __m128 taps;
    if (pair.readBothTwiceFull (_mm_setr_pd (tapA, tapB), taps))
    {
        // Both channels in the low two lanes (the high two carry copies along), as below.
        const __m128 wa = _mm_mul_ps (_mm_set1_ps (w), taps);
        const __m128 wb = _mm_mul_ps (_mm_set1_ps (1.0f - w), _mm_movehl_ps (taps, taps));
        const __m128 s = softClip4 (_mm_mul_ps (_mm_set1_ps (2.2f), _mm_add_ps (wa, wb)));
        __m128 d = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (deep));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_sub_ps (s, d), _mm_set1_ps (1.0f - coeff)));
        _mm_storel_pi (reinterpret_cast<__m64*> (deep), d);
        const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_setr_ps (xL, xR, 0.0f, 0.0f), _mm_set1_ps (1.0f - 0.5f * amount)),
                                     _mm_mul_ps (_mm_set1_ps (1.55f * amount), d));
        xL = _mm_cvtss_f32 (y);
        xR = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
        return;
    }
#endif
    float aL, aR, bL, bR;
    pair.readBoth (tapA, aL, aR);
    pair.readBoth (tapB, bL, bR);
    const float s[2] = { softClip (2.2f * (w * aL + (1.0f - w) * bL)),
                         softClip (2.2f * (w * aR + (1.0f - w) * bR)) };
    const float k = 1.0f - coeff;
    deep[0] += (s[0] - deep[0]) * k;
    deep[1] += (s[1] - deep[1]) * k;

    xL = xL * (1.0f - 0.5f * amount) + 1.55f * amount * deep[0];
    xR = xR * (1.0f - 0.5f * amount) + 1.55f * amount * deep[1];
}
} // namespace velun
