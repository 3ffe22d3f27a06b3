// The six rhythmic and texture factory stems (ids 10..15): fixed recipes rendered at 48 kHz, then
// finished and written by saveWav. Synthesis runs in double unless a step is marked float below.

#include "content/DemoStemGenerator.h"
#include "content/StemSynthCommon.h"

#include <cmath>

namespace velun
{
using namespace stemsynth;

namespace
{
// Length of the repeating pattern. The step-based stems run 64 steps of 0.125 s, so each 16-entry
// table or mask plays four times, 2 s per pass, indexed by k % stepsPerBar.
constexpr int stepsPerBar = 16;

// The shift is only defined for bit 0..31; callers pass a position already reduced to 0..15.
bool isBitSet (unsigned int mask, int bit) noexcept { return ((mask >> bit) & 1u) != 0; }
} // namespace

//==============================================================================
void DemoStemGenerator::writeModularShortwaveStem (const juce::File& file)
{
    constexpr int numFrames = 460800; // 9.6 s
    // The last blip, k = 25, starts no later than about 0.15 + 8.75 + 0.14 = 9.04 s and lasts at
    // most 0.5 s, so it still ends inside the 9.6 s. More blips or wider spacing need a longer
    // buffer.
    constexpr int numBlips = 26;
    constexpr double noteHz[8] = { 184.997, 220.0, 277.183, 329.628, 369.994, 554.365, 739.989, 1108.73 };
    constexpr double modulatorRatios[3] = { 2.0, 3.0, 1.5 };

    // Blips and bed are both mixed in with +=, so the result relies on the buffer starting silent.
    auto buffer = makeStereoBuffer (numFrames);

    // The note takes the low three bits of every fourth output, which cycle with a short period:
    // the blips alternate between two notes. That is the sound these files have always had.
    Lcg blipRandom (324478056u);
    for (int k = 0; k < numBlips; ++k)
    {
        // Each blip uses exactly four draws in this order, and x2 sets both length and note. An
        // added, removed or reordered draw changes every later blip.
        const uint32_t x1 = blipRandom.next(), x2 = blipRandom.next(), x3 = blipRandom.next(), x4 = blipRandom.next();
        const double jitter = 0.14 * Lcg::uniformOf (x1);
        const double lengthSeconds = 0.18 + 0.32 * Lcg::uniformOf (x2);
        const double omega = twoPi * noteHz[x2 & 7u];
        const double index = 1.0 + 2.4 * Lcg::uniformOf (x3);
        const float pan = (float) (1.5 * Lcg::uniformOf (x4) - 0.75);
        const double ratio = modulatorRatios[k % 3];

        const int start = startFrameOf (0.15 + 0.35 * k + jitter);
        const int length = (int) std::ceil (lengthSeconds * sampleRate); // every frame with tau < length

        addPannedNote (buffer, start, length, panGains (pan), [&] (double tau)
        {
            const double env = std::exp (-12.0 * tau) * upTo1 (tau / 0.004);
            // Phase modulation: the index fades at 28 per second while the level fades at 12, so a
            // blip starts bright and ends close to a plain sine. At tau = 0.1 s the index is down
            // to about 6 % but the level is still about 30 %.
            const double phase = index * std::exp (-28.0 * tau) * std::sin (ratio * omega * tau) + omega * tau;
            return std::sin (phase) * env * 0.42;
        });
    }

    // Shortwave bed: hiss per channel and a gated 740 Hz carrier.
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    Lcg hissRandom (1688358640u);
    float hissLeft = 0.0f, hissRight = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const float whiteLeft = hissRandom.white();
        const float whiteRight = hissRandom.white();
        // One-pole low-pass; 0.12 per frame puts the corner near 980 Hz at 48 kHz. The left draw
        // precedes the right in each frame, which fixes which channel gets which noise.
        hissLeft += (whiteLeft - hissLeft) * 0.12f;
        hissRight += (whiteRight - hissRight) * 0.12f;

        // The factors are radians per second. The first sine repeats every 0.84 s and exceeds 0.78
        // for about 0.18 s of that; the second, with a 3.7 s period, lets only some of those
        // bursts through. The first burst runs from about 0.12 s to 0.30 s.
        const bool carrierOn = std::sin (7.5 * t) > 0.78 && std::sin (1.7 * t) > 0.1;
        const double tone = carrierOn ? 0.09 * std::sin (twoPi * 740.0 * t) : 0.0;

        left[i] += (float) (0.03f * hissLeft + tone);
        right[i] += (float) (0.03f * hissRight + 0.85 * tone);
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeWoodenMarimbaStem (const juce::File& file)
{
    constexpr int numFrames = 384000; // 8 s
    constexpr int numSteps = 64;
    constexpr int stepFrames = 6000;  // 0.125 s
    // Longer than one step, so neighbouring hits overlap and ring together. The hit at k = 63
    // starts at frame 378000 and asks for more than the 6000 frames left; this loop leaves that
    // bound to addPannedNote.
    constexpr int hitFrames = 22080;  // 0.46 s
    constexpr unsigned int restMask = 9362; // positions 1, 4, 7, 10, 13
    // The zeros mark the rests and sit exactly at the positions in restMask. Turning a rest into a
    // note means changing the mask, this table and gridVelocity together.
    constexpr double gridHz[stepsPerBar] = { 146.832, 0.0, 293.665, 220.0, 0.0, 349.228, 293.665, 0.0,
                                             220.0, 440.0, 0.0, 391.995, 293.665, 0.0, 523.251, 440.0 };
    constexpr double gridVelocity[stepsPerBar] = { 0.86, 0.0, 0.62, 0.74, 0.0, 0.78, 0.56, 0.0,
                                                   0.68, 0.82, 0.0, 0.72, 0.64, 0.0, 0.76, 0.6 };

    auto buffer = makeStereoBuffer (numFrames);

    for (int k = 0; k < numSteps; ++k)
    {
        const int o = k % stepsPerBar;
        if (isBitSet (restMask, o))
            continue;

        // Only k = 46 and k = 62 take the higher note; k = 14 and k = 30 play the table's 523.251
        // Hz.
        const double hz = (o == 14 && k >= 32) ? 587.33 : gridHz[o]; // the second half lifts to D5
        const double scale = gridVelocity[o] * 0.62;
        // Uses k, not o, so the position keeps wandering within ±0.42 rather than repeating with
        // the pattern.
        const float pan = 0.42f * (float) std::sin (0.9 * k);

        addPannedNote (buffer, k * stepFrames, hitFrames, panGains (pan), [&] (double tau)
        {
            const Harmonics<8> h (sinCosOfCycles (hz * tau));
            // The higher the partial, the faster it dies, which gives the struck attack. After 50
            // ms the fundamental keeps about 69 % of its level, the fourth harmonic 27 % and the
            // eighth under 1 %.
            return (std::exp (-7.4 * tau) * h.s[1] + 0.3 * std::exp (-26.0 * tau) * h.s[4]
                    + 0.12 * std::exp (-95.0 * tau) * h.s[8])
                 * upTo1 (tau / 0.003) * scale;
        });
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeMutedSynthPluckStem (const juce::File& file)
{
    constexpr int numFrames = 384000; // 8 s, 64 steps of 0.125 s
    constexpr double stepHz[stepsPerBar] = { 110.0, 164.814, 220.0, 261.626, 329.628, 220.0, 391.995, 261.626,
                                             110.0, 164.814, 261.626, 329.628, 440.0, 329.628, 261.626, 164.814 };
    constexpr double stepVelocity[stepsPerBar] = { 0.92, 0.55, 0.68, 0.85, 0.62, 0.52, 0.88, 0.58,
                                                   0.85, 0.54, 0.72, 0.64, 0.9, 0.6, 0.76, 0.55 };
    // Sawtooth weights 1/n, cut at seven harmonics. The highest note, 440 Hz, reaches only about
    // 3080 Hz, far below the 24 kHz limit, so nothing aliases.
    constexpr double sawPartials[7] = { 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7 };

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // One voice: its phases run freely across steps; only the filter and level restart.
    double phaseLeft = 0.0, phaseRight = 0.0;
    // These filter memories also carry over from step to step; what restarts is the cutoff sweep,
    // driven by tau.
    float lowLeft = 0.0f, lowRight = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        // Frame 6000 gives t = 0.125, hence step 1 and tau 0. The clamp keeps the step within the
        // 64 even if rounding strays at the end.
        const int step = std::clamp ((int) std::floor (8.0 * t), 0, 63);
        const int o = step % stepsPerBar;
        const double tau = t - 0.125 * step;
        const double hz = stepHz[o];
        const double velocity = stepVelocity[o];

        // The channels are detuned by 0.08 % in opposite directions, about 2.8 cents apart, so
        // they drift slowly against each other and widen the sound. Each phase must advance once
        // per frame.
        const float sawLeft = (float) weightedSinesOfCycles (advancePhase (phaseLeft, hz * 0.9992), sawPartials);
        const float sawRight = (float) weightedSinesOfCycles (advancePhase (phaseRight, hz * 1.0008), sawPartials);

        // Louder steps open the filter further: velocity 0.92 starts at 3904 Hz, 0.52 at 3024 Hz.
        // Both fall towards 280 Hz, and the louder one is near 420 Hz when the step ends.
        const double cutoff = 280.0 + (1600.0 + 2200.0 * velocity) * std::exp (-26.0 * tau);
        // Exact one-pole coefficient for the cutoff; it stays between 0 and 1 for any positive
        // cutoff, so the filter cannot become unstable. 3904 Hz gives about 0.40.
        const float k = (float) (1.0 - std::exp (-twoPi * cutoff / sampleRate));
        lowLeft += k * (sawLeft - lowLeft);
        lowRight += k * (sawRight - lowRight);

        const double level = std::exp (-18.5 * tau) * upTo1 (tau / 0.003) * velocity * 0.44;
        left[i] = (float) (lowLeft * level);
        right[i] = (float) (lowRight * level);
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeSyncopatedStabsStem (const juce::File& file)
{
    constexpr int numFrames = 384000; // 8 s
    // Start and length are in seconds; sweepHz is how far above 240 Hz the filter opens at the
    // attack.
    struct Stab { double start, length; bool upperVoicing; double sweepHz; float pan; };
    static constexpr Stab stabs[] = {
        { 0.0, 0.42, false, 2800.0, -0.18f }, { 0.75, 0.36, false, 2100.0, 0.22f }, { 1.5, 0.55, true, 3200.0, -0.1f },
        { 2.75, 0.38, false, 1900.0, 0.26f }, { 3.375, 0.45, true, 2500.0, -0.2f }, { 4.0, 0.44, false, 2900.0, 0.15f },
        { 4.75, 0.36, true, 2200.0, -0.24f }, { 5.5, 0.58, false, 3400.0, 0.12f },  { 6.75, 0.4, true, 2400.0, -0.16f },
        { 7.25, 0.55, false, 2800.0, 0.08f },
    };
    constexpr double lowerVoicing[5] = { 130.813, 196.0, 233.082, 293.665, 311.127 }; // C3 G3 Bb3 D4 Eb4
    constexpr double upperVoicing[5] = { 130.813, 196.0, 233.082, 311.127, 391.995 }; // C3 G3 Bb3 Eb4 G4
    constexpr double partials[3] = { 1.0, 0.42, 0.22 };

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (const auto& stab : stabs)
    {
        const double* voicing = stab.upperVoicing ? upperVoicing : lowerVoicing;
        const PanGains pan = panGains (stab.pan);
        const int start = startFrameOf (stab.start);
        // The last row ends at 7.8 s, inside the file; the limit matters once a row is moved or
        // lengthened, because the loop writes straight into the buffer.
        const int end = std::min (numFrames, start + framesOf (stab.length));
        float lowLeft = 0.0f, lowRight = 0.0f; // each stab starts from a closed filter

        for (int i = start; i < end; ++i)
        {
            const double tau = (i - start) / sampleRate;
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (int v = 0; v < 5; ++v)
            {
                // Phase is computed from tau, so every stab begins with all partials at zero
                // phase, unlike the free-running pluck voice.
                sumLeft += (float) (weightedSines (sinCosOfCycles (voicing[v] * 0.9992 * tau), partials) * 0.16);
                sumRight += (float) (weightedSines (sinCosOfCycles (voicing[v] * 1.0008 * tau), partials) * 0.16);
            }

            const double cutoff = 240.0 + stab.sweepHz * std::exp (-14.0 * tau);
            const float k = (float) (1.0 - std::exp (-twoPi * cutoff / sampleRate));
            lowLeft += k * (sumLeft - lowLeft);
            lowRight += k * (sumRight - lowRight);

            const double level = std::exp (-6.8 * tau) * upTo1 (tau / 0.005) * 0.95;
            left[i] += (float) (lowLeft * level * pan.left);
            right[i] += (float) (lowRight * level * pan.right);
        }
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeDustyFoleyClicksStem (const juce::File& file)
{
    constexpr int numFrames = 384000; // 8 s
    constexpr int numSteps = 64;
    constexpr unsigned int thumpMask = 1089;  // positions 0, 6, 10
    constexpr unsigned int clackMask = 37008; // positions 4, 7, 12, 15
    constexpr int thumpFrames = 7680, clackFrames = 3120, clickFrames = 3600;

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // One generator for all the stem's noise, drawn in the order steps and frames are rendered.
    Lcg noise (0x89ABCDEFu);

    for (int k = 0; k < numSteps; ++k)
    {
        const int o = k % stepsPerBar;
        // Odd steps come 14 ms late, 672 frames: step 1 starts at 0.139 s instead of 0.125 s.
        const int start = startFrameOf (0.125 * k + ((k % 2) != 0 ? 0.014 : 0.0)); // swing on odd steps

        if (isBitSet (thumpMask, o))
        {
            const int end = std::min (numFrames, start + thumpFrames);
            for (int i = start; i < end; ++i)
            {
                const double tau = (i - start) / sampleRate;
                // The falling term multiplies tau directly, so the heard pitch is the derivative
                // of the phase: it starts at 147 Hz, dips to about 39 Hz near 42 ms, then settles
                // at 52 Hz.
                const double s = std::sin (twoPi * (95.0 * std::exp (-48.0 * tau) + 52.0) * tau)
                               * std::exp (-22.0 * tau) * 0.48;
                left[i] += (float) s; // unpanned
                right[i] += (float) s;
            }
        }

        if (isBitSet (clackMask, o))
        {
            const float pan = (o == 7) ? -0.45f : (o == 15 ? 0.45f : 0.12f);
            // The louder gain falls on positions 4 and 12; positions 7 and 15 get 0.34 and are
            // panned to opposite sides.
            const double gain = (k % 8 == 4) ? 0.56 : 0.34;
            addPannedNote (buffer, start, clackFrames, panGains (pan), [&] (double tau)
            {
                const double wood = (std::sin (twoPi * 820.0 * tau) + 0.65 * std::sin (twoPi * 1490.0 * tau))
                                  * std::exp (-85.0 * tau);
                // The noise fades about twice as fast as the two sines, so it only roughens the
                // attack. It draws from the shared generator before this step's click does, so
                // changing clackFrames or swapping the blocks alters all later noise.
                return (wood + 0.45 * std::exp (-180.0 * tau) * noise.white()) * gain;
            });
        }

        const bool even = (k % 2) == 0;
        // Sounds on all even steps plus positions 3 and 11.
        if (even || k % 8 == 3)
        {
            const double gain = (k % 4 == 2) ? 0.24 : 0.12;
            double previousWhite = 0.0;
            addPannedNote (buffer, start, clickFrames, panGains (even ? -0.32f : 0.32f), [&] (double tau)
            {
                const double w = noise.white();
                // Subtracting 0.82 of the previous sample thins the lows: gain is 0.18 at 0 Hz and
                // 1.82 at the top of the band. This needs tau visited in order; previousWhite
                // restarts at zero for each click.
                const double s = (w - 0.82 * previousWhite) * upTo1 (tau / 0.008) * std::exp (-46.0 * tau) * gain;
                previousWhite = w;
                return s;
            });
        }
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeRainTextureStem (const juce::File& file)
{
    constexpr int numFrames = 480000; // 10 s
    constexpr uint32_t dropBits = 8191;
    constexpr float dropLevel = 0.2485f;

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    Lcg noise (305419896u);
    float dropLeft = 0.0f, dropRight = 0.0f;
    float band1[2] = {}, band2[2] = {};

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const uint32_t xLeft = noise.next(), xRight = noise.next();
        const float white[2] = { Lcg::whiteOf (xLeft), Lcg::whiteOf (xRight) };

        // Drops come from the low bits of the right channel's output; an LCG's low bits repeat
        // every few thousand frames, so the drops fall in a fixed pattern.
        const uint32_t low = xRight & dropBits;
        // Three of the 8192 possible values trigger each side: 0..2 left, 8189..8191 right. A
        // trigger sets the level instead of adding to it, so it never exceeds dropLevel.
        if (low < 3)
            dropLeft = dropLevel;
        else if (low > 8188)
            dropRight = dropLevel;
        else
        {
            // Halves about every 115 frames, 2.4 ms. Both levels hold still on a frame that
            // triggers either side.
            dropLeft *= 0.994f;
            dropRight *= 0.994f;
        }

        // Fades of 0.6 s at both ends; the 10.0 must match numFrames / sampleRate or the ending
        // fade lands in the wrong place.
        const double fades = upTo1 (t / 0.6) * upTo1 ((10.0 - t) / 0.6);
        const float drops[2] = { dropLeft, dropRight };
        float* outputs[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            // The difference of two low-passes, near 470 Hz and 38 Hz, forms the steady rain band.
            // band2 follows the band1 value just updated, so the order matters.
            band1[ch] += (white[ch] - band1[ch]) * 0.06f;
            band2[ch] += (band1[ch] - band2[ch]) * 0.005f;
            // Drops are short bursts of the unfiltered noise, scaled by their decaying level, on
            // top of the band.
            outputs[ch][i] = (float) (((band1[ch] - band2[ch]) * 0.22f + white[ch] * drops[ch] * 0.16f) * fades);
        }
    }

    saveWav (file, buffer, sampleRate);
}

} // namespace velun
