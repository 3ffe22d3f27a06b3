// The ten pitched factory stems (ids 0..9): fixed recipes rendered at 48 kHz, then finished and
// written by saveWav. Synthesis runs in double unless a step is marked float below.

#include "content/DemoStemGenerator.h"
#include "content/StemSynthCommon.h"

#include <cmath>

namespace velun
{
using namespace stemsynth;

namespace
{
/** A note of the felt piano: start and length in seconds, frequency in Hz, linear gain, pan. */
struct TimedNote { double start, length, hz, gain; float pan; };

/** A note of fixed length: start in seconds, frequency in Hz, gain (or preparation), pan. */
struct Note { double start, hz, gain; float pan; };

/** Glass harmonics carry no gain. */
struct PlainNote { double start, hz; float pan; };

/** One band of the trapezoidal (topology-preserving) state-variable filter. */
template <typename Sample>
struct TrapezoidalSvf
{
    // Integrator memory carried from one sample to the next. A stream needs its own instance:
    // sharing one between left and right would mix their histories.
    Sample ic1 = 0, ic2 = 0;

    /** Runs one sample; v1 is the band-pass output, v2 the low-pass. */
    void process (Sample x, Sample g, Sample a1, Sample& v1, Sample& v2) noexcept
    {
        // Solves the feedback loop for the current sample directly, with no one-sample delay in
        // it. That holds when the caller passes a1 = 1 / (1 + g * (g + k)) built from the same g;
        // k is the damping, and the band-pass peak is about 1/k times the input.
        v1 = a1 * ic1 + g * a1 * (x - ic2);
        // Has to read ic2 before it is updated below, as v1 did above; the two state updates then
        // need the finished v1 and v2.
        v2 = ic2 + g * v1;
        ic1 = (Sample) 2 * v1 - ic1;
        ic2 = (Sample) 2 * v2 - ic2;
    }
};
} // namespace

//==============================================================================
void DemoStemGenerator::writeWarmPadStem (const juce::File& file)
{
    // The length is tied to the 10.5f in fadeOut below; changing one without the other would cut
    // the fade or leave silence at the end.
    constexpr int numFrames = 504000; // 10.5 s
    constexpr int numVoices = 5;
    constexpr double voiceHz[numVoices] = { 146.832, 220.0, 293.665, 349.228, 440.0 }; // D3 A3 D4 F4 A4
    constexpr double partials[3] = { 1.0, 0.35, 0.15 };

    // sin(m + 1) and sin(m + 2) from one sine and cosine of m.
    const double cos1 = std::cos (1.0), sin1 = std::sin (1.0);
    // With the pair for 1.0 above, these let each voice get its three drifting detunes from one
    // sine evaluation per frame by the angle-sum formula.
    const double cos2 = std::cos (2.0), sin2 = std::sin (2.0);

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // The thirty oscillators as flat arrays: left ones first (voice by voice, three each), then
    // the right ones, so one branch-free loop runs them all.
    constexpr int numOscillators = numVoices * 3;
    // Phases start at 0 and persist over the whole render. The hz, value and gain arrays are
    // refilled in each frame before they are read, so they need no initial values.
    double phase[2 * numOscillators] {}, hz[2 * numOscillators], value[2 * numOscillators];
    float gain[numOscillators];
    // Low-pass memory for the two channels; it must outlive the frame loop's body, or the filter
    // would restart at every sample.
    float lowLeft = 0.0f, lowRight = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        // Time comes from the frame index instead of a running sum, so rounding does not build up
        // over half a million frames.
        const double t = i / sampleRate;
        // The base can come out a hair below 0 where the sine touches -1: pow would give NaN.
        const double level = 0.36 + 0.64 * std::pow (std::max (0.0, 0.5 + 0.5 * fastSin (0.88 * t - 1.1)), 1.45);
        const float tf = (float) t;
        const float fadeIn = upTo1 (tf / 0.55f);
        // Stays at 1 until 9.75 s, then falls linearly; the last frame is one step above 0. With
        // fadeIn starting at 0, the stem begins in silence.
        const float fadeOut = upTo1 ((10.5f - tf) / 0.75f);
        const float env = fadeOut * fadeIn * (float) level;

        for (int j = 0; j < numVoices; ++j)
        {
            // Swings between 0.3 and 1.0. The rate is in radians per second, from 0.42 for voice 0
            // to 1.10 for voice 4, and the + j offsets the start, so the voices swell at different
            // moments.
            const float amplitude = 0.65f + 0.35f * (float) fastSin ((0.17 * j + 0.42) * t + j);

            const double m = 0.65 * t + j;
            const auto [sinM, cosM] = sinCosOf (m);
            // Three slowly wandering detunes, with sines taken at m, m + 1 and m + 2. The centres
            // lie 0.14% apart and each moves by 0.03%.
            const double ratios[3] = { 0.9986 + 0.0003 * sinM,
                                       1.0 + 0.0003 * (sinM * cos1 + cosM * sin1),
                                       1.0014 + 0.0003 * (sinM * cos2 + cosM * sin2) };

            for (int p = 0; p < 3; ++p)
            {
                gain[3 * j + p] = amplitude * 0.082f;
                hz[3 * j + p] = voiceHz[j] * ratios[p];
                // The right channel mirrors the detune around 1. For the 220 Hz voice at ratio
                // 0.9986, left runs at about 219.69 Hz and right at 220.31 Hz, which makes the
                // channels drift apart and widens the sound.
                hz[numOscillators + 3 * j + p] = voiceHz[j] * (2.0 - ratios[p]);
            }
        }

        for (int n = 0; n < 2 * numOscillators; ++n)
            value[n] = weightedSinesOfCycles (advancePhase (phase[n], hz[n]), partials);

        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int n = 0; n < numOscillators; ++n)
        {
            // Left and right share the gain entry; the index offset matches the layout in which
            // right oscillator n sits numOscillators after left oscillator n.
            sumLeft += (float) (value[n] * gain[n]);
            sumRight += (float) (value[numOscillators + n] * gain[n]);
        }

        const float cutoffHz = 680.0f + 1600.0f * env;
        // One-pole coefficient for the moving cutoff. At env 0 the cutoff is 680 Hz and k is about
        // 0.085; at env 1 it is 2280 Hz and k about 0.26. It stays between 0 and 1, so the filter
        // cannot overshoot its input.
        const float k = 1.0f - std::exp (-(float) twoPi * cutoffHz / 48000.0f);
        lowLeft += k * (sumLeft - lowLeft);
        lowRight += k * (sumRight - lowRight);
        // The envelope acts twice: it opened the cutoff above and now scales the level, so quiet
        // passages are also darker.
        left[i] = env * lowLeft;
        right[i] = env * lowRight;
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeFeltPianoStem (const juce::File& file)
{
    // The latest note ends at 9.95 s, so the table fits inside the buffer with no note cut short.
    constexpr int numFrames = 480000; // 10 s
    static constexpr TimedNote notes[] = {
        { 0.18, 2.9, 130.813, 0.74, -0.28f }, { 0.24, 2.8, 196.0, 0.62, -0.08f },   { 0.3, 2.7, 311.127, 0.66, 0.2f },
        { 1.05, 2.1, 293.665, 0.56, 0.12f },  { 1.78, 1.9, 391.995, 0.54, 0.34f },  { 2.6, 2.8, 65.406, 0.68, -0.32f },
        { 2.66, 2.7, 196.0, 0.58, -0.1f },    { 2.72, 2.6, 233.082, 0.64, 0.18f },  { 3.5, 2.0, 311.127, 0.58, 0.3f },
        { 4.2, 1.7, 261.626, 0.6, 0.04f },    { 5.05, 2.8, 130.813, 0.72, -0.3f },  { 5.12, 2.7, 196.0, 0.6, -0.1f },
        { 5.18, 2.6, 261.626, 0.64, 0.16f },  { 5.9, 2.1, 391.995, 0.58, 0.32f },   { 6.6, 1.8, 293.665, 0.54, 0.08f },
        { 7.45, 2.4, 130.813, 0.7, -0.26f },  { 7.52, 2.3, 196.0, 0.58, -0.06f },   { 7.58, 2.3, 233.082, 0.6, 0.18f },
        { 8.35, 1.5, 311.127, 0.54, 0.26f },  { 8.95, 1.0, 261.626, 0.56, 0.0f },
    };

    // Fixed phase offsets of 0.3, 0.9 and 1.4 radians for partials 2, 3 and 4. Precomputing them
    // turns sin(k·phi + offset) into two multiplications per sample.
    const double cos03 = std::cos (0.3), sin03 = std::sin (0.3);
    const double cos09 = std::cos (0.9), sin09 = std::sin (0.9);
    const double cos14 = std::cos (1.4), sin14 = std::sin (1.4);

    auto buffer = makeStereoBuffer (numFrames);
    // One generator runs through all the notes and is drawn once per rendered frame. Changing a
    // note's length or place in the table therefore changes the noise of the notes after it.
    Lcg noise (1367130551u);

    for (const auto& note : notes)
    {
        // Declared outside the voice lambda, which captures it by reference, so the noise filter
        // keeps its memory from frame to frame and starts again from 0 at the next note.
        double thumpNoise = 0.0;
        const double scale = note.gain * 0.56;

        addPannedNote (buffer, startFrameOf (note.start), framesOf (note.length), panGains (note.pan), [&] (double tau)
        {
            // A linear ramp over 9 ms, or 432 frames. It multiplies the four partial envelopes but
            // not the thump, which can therefore sound while the tone is still rising.
            const double attack = upTo1 (tau / 0.009);
            // A fast and a slow decay whose weights add to 1, so the note drops quickly at first
            // and then lingers. The higher partials below have single, steeper decays, so the tone
            // darkens as it rings.
            const double e1 = (0.72 * std::exp (-1.15 * tau) + 0.28 * std::exp (-0.42 * tau)) * attack;
            const double e2 = std::exp (-2.2 * tau) * attack;
            const double e3 = std::exp (-3.6 * tau) * attack;
            const double e4 = std::exp (-5.4 * tau) * attack;

            thumpNoise += (noise.white() - thumpNoise) * 0.045; // felt on the string
            const double thump = std::exp (-105.0 * tau) * thumpNoise * 0.22;

            // The frequency is constant within a note, so phase is computed straight from tau and
            // needs no accumulator.
            const double cycles = note.hz * tau; // phi = 2π·f·τ
            const Harmonics<4> h (sinCosOfCycles (cycles));
            // The second sine is 0.025% sharp, like a slightly mistuned second string. On the
            // first note, 130.813 Hz for 2.9 s, it pulls ahead by about 0.095 of a cycle, a slow
            // change of colour and not an audible beat.
            const double s = 0.54 * e1 * (h.s[1] + 0.42 * sinCosOfCycles (1.00025 * cycles).s)
                           + 0.22 * e2 * (h.s[2] * cos03 + h.c[2] * sin03)
                           + 0.08 * e3 * (h.s[3] * cos09 + h.c[3] * sin09)
                           + 0.03 * e4 * (h.s[4] * cos14 + h.c[4] * sin14)
                           + thump;
            return s * scale;
        });
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeVocalChoirStem (const juce::File& file)
{
    constexpr int numFrames = 504000; // 10.5 s
    constexpr int numVoices = 6;
    constexpr double voiceHz[numVoices] = { 82.407, 123.471, 164.814, 196.0, 246.942, 329.628 }; // E2 B2 E3 G3 B3 E4
    constexpr float voicePan[numVoices] = { -0.14f, 0.18f, -0.42f, 0.44f, -0.3f, 0.32f };
    constexpr double partials[5] = { 1.0, 0.56, 0.38, 0.24, 0.14 };

    // Pan positions are fixed for the whole stem, so the sine and cosine are taken once here and
    // not in the frame loop.
    PanGains pans[numVoices];
    for (int j = 0; j < numVoices; ++j)
        pans[j] = panGains (voicePan[j]);

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    Lcg noise (0x9A3B7C11u);
    // Each voice's two oscillators side by side (slightly flat, slightly sharp), run in one loop.
    double phase[2 * numVoices] {}, hz[2 * numVoices], value[2 * numVoices];
    // One filter per channel for each formant. The coefficients are shared between channels, but
    // the memory must not be.
    TrapezoidalSvf<double> formant1[2], formant2[2];
    const double pi = twoPi * 0.5;

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const double sway = fastSin (0.62 * t + 0.4);
        // Squaring the sway keeps this factor between 0.42 and 1 and gives two swells per sway
        // cycle. The fades take 0.85 s at the start and 0.9 s at the end, the latter beginning at
        // 9.6 s.
        const double env = (0.42 + 0.58 * sway * sway) * upTo1 (t / 0.85) * upTo1 ((10.5 - t) / 0.9);

        const double breath = noise.white() * 0.015;
        // Breath enters the channels with opposite signs. Both channels then pass through the same
        // linear filtering and envelope, so it is heard in stereo but cancels, apart from
        // rounding, when they are summed to mono.
        double sumLeft = breath, sumRight = -breath;

        for (int j = 0; j < numVoices; ++j)
        {
            // The twoPi makes these rates Hz: 4.6 for voice 0 up to 5.7 for voice 5, with a depth
            // of 0.12%. Different rates and offsets keep the singers from wavering together.
            const double vibrato = 1.0 + 0.0012 * fastSin ((0.22 * j + 4.6) * twoPi * t + 1.1 * j);
            // The pair sits 0.1% either side of the note, so it beats at 0.002 times the
            // frequency: about 0.16 Hz for the lowest voice and 0.66 Hz for the highest.
            hz[2 * j] = voiceHz[j] * vibrato * 0.999;
            hz[2 * j + 1] = voiceHz[j] * vibrato * 1.001;
        }

        for (int n = 0; n < 2 * numVoices; ++n)
            value[n] = weightedSinesOfCycles (advancePhase (phase[n], hz[n]), partials);

        for (int j = 0; j < numVoices; ++j)
        {
            const double pair = (value[2 * j] + value[2 * j + 1]) * 0.078;
            sumLeft += pair * pans[j].left;
            sumRight += pair * pans[j].right;
        }

        // Two moving formants, the same for both channels.
        const double cutoff1 = 360.0 + 350.0 * (0.5 + 0.5 * fastSin (0.72 * t - 0.8));
        const double cutoff2 = 780.0 + 390.0 * (0.5 + 0.5 * sinCosOf (0.53 * t).c);
        // The tangent corrects for the frequency warping of the trapezoidal integrators, so the
        // peak lands on the wanted cutoff. The 0.22 here and 0.18 below are the damping k; smaller
        // values give a narrower, louder peak. Both coefficients are rebuilt per frame because the
        // cutoffs move.
        const double g1 = std::tan (pi * cutoff1 / sampleRate), a1 = 1.0 / (1.0 + g1 * (g1 + 0.22));
        const double g2 = std::tan (pi * cutoff2 / sampleRate), a2 = 1.0 / (1.0 + g2 * (g2 + 0.18));

        const double inputs[2] = { sumLeft, sumRight };
        float* outputs[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            double band1, low1, band2, low2;
            formant1[ch].process (inputs[ch], g1, a1, band1, low1);
            formant2[ch].process (inputs[ch], g2, a2, band2, low2);
            // The formants run in parallel on the same input and are mixed with some of the dry
            // signal. The envelope comes after the filters, so their ringing fades out with the
            // voices.
            outputs[ch][i] = (float) ((inputs[ch] * 0.22 + band1 * 0.68 + band2 * 0.42) * env * 1.15);
        }
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writePluckedHarpStem (const juce::File& file)
{
    constexpr int numFrames = 460800;  // 9.6 s
    // Notes ring for a fixed 2.9 s. The four that start at 7.08 s or later would run past 9.6 s,
    // and addPannedNote stops them at the buffer's end.
    constexpr int noteFrames = 139200; // 2.9 s
    static constexpr Note notes[] = {
        { 0.12, 97.999, 0.78, -0.35f }, { 0.48, 146.832, 0.7, -0.2f },  { 0.84, 196.0, 0.68, 0.05f },
        { 1.2, 220.0, 0.66, 0.25f },    { 1.56, 293.665, 0.72, 0.4f },  { 1.92, 391.995, 0.68, 0.28f },
        { 2.28, 440.0, 0.64, -0.15f },  { 2.76, 587.33, 0.7, -0.36f },  { 3.24, 391.995, 0.66, 0.18f },
        { 3.72, 293.665, 0.64, -0.25f },{ 4.2, 220.0, 0.62, 0.34f },    { 4.68, 196.0, 0.7, -0.1f },
        { 5.16, 97.999, 0.76, -0.32f }, { 5.52, 196.0, 0.66, 0.12f },   { 5.88, 293.665, 0.7, 0.36f },
        { 6.24, 391.995, 0.68, -0.22f },{ 6.6, 587.33, 0.72, 0.28f },   { 7.08, 783.991, 0.58, -0.34f },
        { 7.56, 587.33, 0.62, 0.15f },  { 8.04, 391.995, 0.66, -0.18f },{ 8.52, 196.0, 0.72, 0.0f },
    };

    auto buffer = makeStereoBuffer (numFrames);
    // Shared by the notes in table order, so adding, removing or moving one shifts the noise that
    // later notes receive.
    Lcg noise (610839777u);

    for (const auto& note : notes)
    {
        double pluckNoise = 0.0;
        const double scale = note.gain * 0.56;

        addPannedNote (buffer, startFrameOf (note.start), noteFrames, panGains (note.pan), [&] (double tau)
        {
            const double attack = upTo1 (tau / 0.0025);
            pluckNoise += (noise.white() - pluckNoise) * 0.14;
            const double pluck = std::exp (-140.0 * tau) * pluckNoise * 0.18;

            // Higher partials start weaker and die faster, so the tone is bright at the pluck and
            // close to a plain sine later. The weights change with tau and must be rebuilt for
            // every sample.
            const double weights[5] = { 0.58 * std::exp (-1.35 * tau), 0.28 * std::exp (-2.5 * tau),
                                        0.14 * std::exp (-4.1 * tau), 0.07 * std::exp (-6.4 * tau),
                                        0.03 * std::exp (-9.5 * tau) };
            const double body = weightedSines (sinCosOfCycles (note.hz * tau), weights);
            // The 2.5 ms ramp applies to the string tone alone; the pluck noise bypasses it and so
            // leads the note.
            return (body * attack + pluck) * scale;
        });
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeCs80BrassStem (const juce::File& file)
{
    constexpr int numFrames = 480000; // two chords of 5 s
    constexpr int numNotes = 4;
    constexpr double firstChordHz[numNotes] = { 73.416, 146.832, 220.0, 349.228 };  // D2 D3 A3 F4
    constexpr double secondChordHz[numNotes] = { 146.832, 220.0, 261.626, 440.0 }; // D3 A3 C4 A4
    constexpr double sawPartials[8] = { 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8 };
    // Used as the filter's damping term, so raising it flattens the peak and lowering it sharpens
    // the resonance.
    constexpr float resonanceK = 1.15f;

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // Not reset at the chord change: the oscillators carry their phase over and just take new
    // frequencies.
    double phaseLeft[numNotes] {}, phaseRight[numNotes] {};
    TrapezoidalSvf<float> lowPass[2];
    const float pi = (float) (twoPi * 0.5);

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const bool firstChord = t < 5.0;
        // Time within the chord. Frame 240000 gives t = 5.0 exactly, which selects the second
        // chord with c = 0.
        const double c = firstChord ? t : t - 5.0;
        const double* chordHz = firstChord ? firstChordHz : secondChordHz;

        // Reaches 0 at both ends of a chord, so the jump in frequency at 5 s happens while the
        // output is silent.
        const double env = upTo1 (c / 0.65) * upTo1 ((5.0 - c) / 0.55);
        // A half sine that peaks in the middle of the chord, at c = 2.5. The max guards pow, which
        // returns NaN for a negative base with a fractional exponent.
        const double swell = std::pow (std::max (0.0, fastSin (pi * std::clamp (c / 5.0, 0.0, 1.0))), 1.35);
        // Each chord starts 0.24% flat and slides up to pitch: 220 Hz begins near 219.47 Hz, and
        // after 0.2 s about a ninth of the dip is left.
        const double dip = 1.0 - 0.0024 * std::exp (-11.0 * c);

        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int j = 0; j < numNotes; ++j)
        {
            const double vibrato = 1.0 + 0.0012 * fastSin ((0.17 * j + 0.52) * twoPi * t + j);
            const double cyclesL = advancePhase (phaseLeft[j], chordHz[j] * dip * vibrato);
            // The right vibrato is the left one mirrored around 1, so one channel goes sharp as
            // the other goes flat.
            const double cyclesR = advancePhase (phaseRight[j], chordHz[j] * dip * (2.0 - vibrato));
            sumLeft += (float) (weightedSinesOfCycles (cyclesL, sawPartials) * 0.11);
            sumRight += (float) (weightedSinesOfCycles (cyclesR, sawPartials) * 0.11);
        }

        // Runs from 260 Hz at the edges of a chord to 3400 Hz at its middle, so brightness follows
        // the swell, separately from the loudness in env.
        const float cutoff = 260.0f + 3140.0f * (float) swell;
        const float g = std::tan (pi * cutoff / 48000.0f);
        const float a1 = 1.0f / (1.0f + g * (g + resonanceK));

        const float inputs[2] = { sumLeft, sumRight };
        float* outputs[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            float band, low;
            lowPass[ch].process (inputs[ch], g, a1, band, low);
            // The tanh bounds the signal before the envelope scales it, so output stays within
            // ±0.68 and the amount of saturation does not depend on the fades.
            outputs[ch][i] = (float) (std::tanh (1.35 * low) * env * 0.68);
        }
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeBowedCelloStem (const juce::File& file)
{
    constexpr int numFrames = 480000; // 10 s
    constexpr double celloPartials[4] = { 1.0, 0.46, 0.22, 0.1 };
    constexpr double fifthPartials[2] = { 1.0, 0.28 };

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    Lcg noise (1997615957u);
    double bowNoise = 0.0;
    double phaseFifth = 0.0, phaseHigh = 0.0, phaseSub = 0.0, phaseCello = 0.0;

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const float tf = (float) t;
        const float breathing = std::sin (0.68f * tf);
        // Fades in over 0.5 s and out from 9.3 s; the squared sine moves the level between 0.38
        // and 1.
        const float env = upTo1 ((10.0f - tf) / 0.7f) * upTo1 (2.0f * tf) * (0.38f + 0.62f * breathing * breathing);

        // The vibrato depth grows over the first 1.2 s. The same factor drives all four
        // oscillators, so the intervals between them stay fixed while the pitch moves.
        const double vibrato = 1.0 + 0.0014 * fastSin (twoPi * 4.5 * t) * upTo1 (t / 1.2);
        const double cyclesFifth = advancePhase (phaseFifth, 164.814 * vibrato);
        const double cyclesHigh = advancePhase (phaseHigh, 220.0 * vibrato);
        const double cyclesSub = advancePhase (phaseSub, 55.0 * vibrato);
        const double cyclesCello = advancePhase (phaseCello, 110.0 * vibrato);

        const double sub = 0.32 * sinCosOfCycles (cyclesSub).s;
        const double cello = 0.26 * weightedSinesOfCycles (cyclesCello, celloPartials);
        const double fifth = 0.14 * weightedSinesOfCycles (cyclesFifth, fifthPartials);
        const double high = 0.12 * (0.5 + 0.5 * fastSin (0.9 * t)) * sinCosOfCycles (cyclesHigh).s;
        bowNoise += (noise.white() - bowNoise) * 0.08;
        // env is applied here and again in the output sums, so the bow noise follows its square
        // and recedes faster than the tone in quiet passages.
        const double bow = 0.022 * env * bowNoise;
        const double sway = 0.14 * fastSin (0.85 * t);

        // The sway shifts the cello part by up to 14% between the channels while the sub stays
        // centred. Bow noise is added here and subtracted on the right, so it cancels in a mono
        // sum.
        left[i] = (float) ((0.82 * fifth + (1.0 + sway) * cello + sub + high + bow) * env);
        right[i] = (float) ((0.85 * high + 1.18 * fifth + (1.0 - sway) * cello + sub - bow) * env);
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeGlassHarmonicsStem (const juce::File& file)
{
    constexpr int numFrames = 480000;
    constexpr int noteFrames = 139200;
    static constexpr PlainNote notes[] = {
        { 0.25, 349.228, -0.42f }, { 1.45, 523.251, 0.38f }, { 2.75, 698.456, -0.28f }, { 4.05, 783.991, 0.45f },
        { 5.35, 523.251, -0.35f }, { 6.65, 1046.5, 0.3f },   { 7.85, 391.995, -0.22f }, { 8.65, 698.456, 0.05f },
    };

    auto buffer = makeStereoBuffer (numFrames);

    for (const auto& note : notes)
    {
        addPannedNote (buffer, startFrameOf (note.start), noteFrames, panGains (note.pan), [&] (double tau)
        {
            // This decay multiplies the common exp(-1.55 tau) below, so the overtones really fall
            // at 5.45 per second and leave a nearly pure tone.
            const double overtoneDecay = std::exp (-3.9 * tau);
            const double weights[3] = { 1.0, 0.26 * overtoneDecay, 0.12 * overtoneDecay };
            return weightedSines (sinCosOfCycles (note.hz * tau), weights) * 0.34 * std::exp (-1.55 * tau) * upTo1 (tau / 0.022);
        });
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writePreparedPianoStem (const juce::File& file)
{
    constexpr int numFrames = 460800;
    constexpr int noteFrames = 100800; // 2.1 s
    // gain is the preparation: how loud the bolt's partials ring against the string
    static constexpr Note notes[] = {
        { 0.15, 92.499, 0.7, -0.35f },  { 1.15, 138.591, 0.8, 0.3f },  { 1.95, 184.997, 0.6, -0.15f },
        { 3.05, 220.0, 0.82, 0.4f },    { 4.1, 138.591, 0.72, -0.38f },{ 5.15, 277.183, 0.85, 0.22f },
        { 6.1, 164.814, 0.64, -0.28f }, { 7.25, 184.997, 0.76, 0.34f },{ 8.2, 92.499, 0.8, 0.0f },
    };

    auto buffer = makeStereoBuffer (numFrames);
    Lcg noise (0xCAFEBABEu);

    for (const auto& note : notes)
    {
        double hammerNoise = 0.0;
        // Unlike in the other note tables, this value does not set the loudness of the whole note;
        // it scales the bolt partials alone.
        const double preparation = note.gain;

        addPannedNote (buffer, startFrameOf (note.start), noteFrames, panGains (note.pan), [&] (double tau)
        {
            hammerNoise += (noise.white() - hammerNoise) * 0.06;

            const double cycles = note.hz * tau; // phi = 2π·f·τ
            // Rotation builds the harmonics in sequence, so the fifth is computed on the way to
            // the sixth although it is not used.
            const Harmonics<6> h (sinCosOfCycles (cycles));
            const double string = 0.46 * std::exp (-3.4 * tau) * h.s[1] + 0.22 * std::exp (-4.8 * tau) * h.s[2]
                                + 0.14 * std::exp (-6.2 * tau) * h.s[3] + 0.42 * std::exp (-70.0 * tau) * hammerNoise;
            // The 7.4 ratio is not a whole multiple, so it needs its own sine: for 92.499 Hz it
            // sounds near 684.5 Hz. The steep decays confine this clang to the start of the note.
            const double bolt = 0.26 * std::exp (-14.0 * tau) * h.s[4] + 0.22 * std::exp (-28.0 * tau) * h.s[6]
                              + 0.18 * std::exp (-55.0 * tau) * sinCosOfCycles (7.4 * cycles).s;
            return (bolt * preparation + string) * 0.68;
        });
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeModalVibraphoneStem (const juce::File& file)
{
    constexpr int numFrames = 460800;
    constexpr int noteFrames = 148800; // 3.1 s
    static constexpr Note notes[] = {
        { 0.18, 220.0, 0.72, -0.36f },  { 1.0, 329.628, 0.68, 0.28f },  { 1.85, 391.995, 0.64, -0.22f },
        { 2.75, 523.251, 0.7, 0.4f },   { 3.85, 440.0, 0.68, -0.3f },   { 4.9, 659.255, 0.62, 0.34f },
        { 6.0, 523.251, 0.66, -0.24f }, { 7.1, 329.628, 0.7, 0.18f },   { 8.15, 220.0, 0.66, 0.0f },
    };

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    // Uses its own loop because the tremolo differs between left and right, while addPannedNote
    // takes one mono sample for both.
    for (const auto& note : notes)
    {
        const PanGains pan = panGains (note.pan);
        const int start = startFrameOf (note.start);
        // Clips notes that would run past the buffer. There is no lower check, so starts in the
        // table must not be negative; one beyond the end would simply give an empty loop.
        const int end = std::min (numFrames, start + noteFrames);

        for (int i = start; i < end; ++i)
        {
            const double tau = (i - start) / sampleRate;
            const Harmonics<10> h (sinCosOfCycles (note.hz * tau));
            const double s = (std::exp (-1.15 * tau) * h.s[1] + 0.22 * std::exp (-4.2 * tau) * h.s[4]
                              + 0.08 * std::exp (-28.0 * tau) * h.s[10])
                           * upTo1 (tau / 0.006) * note.gain * 0.48;

            // The motor follows absolute time, so the tremolo runs on in phase from note to note.
            const auto motor = sinCosOfCycles (4.4 * (note.start + tau));
            // The tremolo moves between 0.4 and 1.0 at 4.4 Hz. Sine on the left and cosine on the
            // right put the channels a quarter turn, about 57 ms, apart, so the sound circles
            // instead of pulsing in place.
            left[i] += (float) (s * pan.left * (0.7 + 0.3 * motor.s));
            right[i] += (float) (s * pan.right * (0.7 + 0.3 * motor.c));
        }
    }

    saveWav (file, buffer, sampleRate);
}

//==============================================================================
void DemoStemGenerator::writeBowedMetalStem (const juce::File& file)
{
    constexpr int numFrames = 480000;
    constexpr int numModes = 8;
    constexpr double modeHz[numModes] = { 187.3, 263.8, 391.4, 547.9, 783.2, 1129.6, 1613.5, 2287.1 };
    constexpr double partials[2] = { 1.0, 0.18 };

    auto buffer = makeStereoBuffer (numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    double phase[numModes] {};

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        double sumLeft = 0.0, sumRight = 0.0;

        for (int j = 0; j < numModes; ++j)
        {
            // Two bell-shaped swells per mode. The main one is centred at 1.1 s for mode 0 and
            // 8.45 s for mode 7; the second, at 0.35 of the height, runs the other way, from 9.2 s
            // down to 3.6 s. The spectrum thus climbs while a fainter layer descends.
            const double rise = (t - (1.1 + 1.05 * j)) / 1.65;
            const double fall = (t - (9.2 - 0.8 * j)) / 1.4;
            const double swell = std::exp (-rise * rise) + 0.35 * std::exp (-fall * fall);
            const double vibrato = 1.0 + 0.0045 * fastSin ((0.06 * j + 0.3) * twoPi * t + j);
            // The phase is accumulated, so the vibrato bends the frequency smoothly with no jump
            // in the waveform.
            const double s = weightedSinesOfCycles (advancePhase (phase[j], modeHz[j] * vibrato), partials) * swell * 0.14;

            // Each mode wanders within ±0.65, short of the hard sides, with neighbouring modes 1.3
            // radians apart in the cycle. The gains must be recomputed per frame because the
            // position keeps moving.
            const PanGains pan = panGains ((float) (0.65 * fastSin (1.3 * j + 0.45 * t)));
            sumLeft += s * pan.left;
            sumRight += s * pan.right;
        }

        left[i] = (float) sumLeft;
        right[i] = (float) sumRight;
    }

    saveWav (file, buffer, sampleRate);
}

} // namespace velun
