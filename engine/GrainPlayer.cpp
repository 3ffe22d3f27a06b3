// The grain player of a track: block constants and the pre-pass over the 32 slots, the
// plain per-sample servicing, the end of a grain and the making of one (the run path is in
// GrainRuns.cpp). Audio thread only.
// Every random draw is one step of the stem's own generator, in the order written here.

#include "engine/GrainPlayer.h"
#include "engine/ParameterLaws.h"
#include "engine/SessionValues.h"
#include "engine/LfoBank.h"
#include "engine/StemDefaults.h"
#include "engine/StemRenderer.h"
#include "engine/StemSlot.h"
#include "engine/StemRenderMath.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

namespace
{
/** Seconds to whole samples: conversions truncate. */
inline int toSamples (double seconds, double sampleRate) noexcept
{
    const double s = seconds * sampleRate;
    // NaN fails the comparison and gives 0, as negative times do. The cap keeps the cast inside
    // int range.
    return s > 0.0 ? (int) std::min (s, 2.0e9) : 0;
}
} // namespace

void GrainPlayer::clearVoicesRT() noexcept
{
    for (auto& v : voices)
        v.clear();
}

// Runs before the block's samples: it fills the block constants that countdowns, grain making and
// the plain loop read, then brings the slots in line with the new voice count. A newly enabled
// slot may draw a random number, in slot order.
void GrainPlayer::prepareGrainBlockRT (float bpm, bool playing) noexcept
{
    auto& b = renderer.block;
    const double sr = renderer.hostSampleRate;

    const double rate = grainRatePerSecond (b.mod (TrackModId::GrainSpeed), stem.grainTempoSync.load (std::memory_order_relaxed), bpm);
    const double safeRate = std::max (rate, minGrainRatePerSecond);
    b.spawnInterval = sr / safeRate;

    // An amount of 0 gives 1 voice and an amount of 1 gives 24, so a switched-on engine has at
    // least one slot and the divisions by t below are valid.
    b.targetVoices = b.grainOn ? std::min (roundHalfAway (23.0 * clampUnit (b.mod (TrackModId::GrainAmount))), 23) + 1 : 0;
    b.targetVoices = b.grainOn ? std::max (b.targetVoices, 1) : 0;

    const double nominalLength = nominalGrainSeconds (b.mod (TrackModId::GrainLength), rate) * sr;
    // With an interval of 4800 samples and a grain of 3600, a slot rests 1200. Grains longer than
    // the interval leave no gap, and the slot restarts on the next sample.
    b.grainGap = std::max (b.spawnInterval - nominalLength, 0.0);
    b.grainSustainLevel = (float) std::pow (clampUnit (b.mod (TrackModId::GrainSustain)), 1.75);
    b.grainAttackSamples = grainAttackSeconds (b.mod (TrackModId::GrainAttack)) * sr;

    double release = grainReleaseSeconds (b.mod (TrackModId::GrainRelease));
    // While stopped, the release lasts at least 1.45 s, however short the setting.
    if (! playing)
        release = std::max (release, 1.45);
    // Multiplied in once a sample, this factor falls to exp(-4.6), about 1 %, after the release
    // time. The 32-sample floor keeps the divisor above zero.
    b.grainReleaseCoeff = (float) std::exp (-4.6 / std::max (release * sr, 32.0));

    // Estimates how many grains overlap and turns the level down to match. One voice gives a
    // normaliser of 1 and a scale of 0.82; 24 voices at full density and sustain give 24^0.46,
    // about 4.3, and a scale of about 0.19.
    const double density = std::clamp (nominalLength / std::max (b.spawnInterval, 1.0), 0.15, 1.0);
    const double normaliser = std::pow (std::max (1.0, std::max (b.targetVoices, 1) * density * (0.55 + 0.45 * b.grainSustainLevel)), 0.46);
    b.grainScale = (float) (0.82 / normaliser);
    b.jitter = b.mod (TrackModId::GrainJitter);

    if (! b.grainOn)
    {
        clearVoicesRT();
        return;
    }

    const int t = b.targetVoices;
    const double interval = b.spawnInterval;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[(size_t) i];

        if (i < t && ! v.enabled)
        {
            // Newly enabled slots start staggered over one interval.
            v.enabled = true;
            v.active = false;
            if (t < 2)
                v.countdown = 0.0;
            else
            {
                const float r = renderer.nextRandom01();
                // With 4 voices and an interval of 4800, slot 2 waits 2400 to 2640 samples. A lone
                // voice takes no draw and starts on the first live sample.
                v.countdown = (i + 0.2 * r) / t * std::max (interval, 256.0);
            }
        }
        else if (i < t && ! v.active && v.countdown > 1.6 * interval)
        {
            // Without this a slot would sit out a wait measured at the old, slower rate. It moves
            // to its even place in the new interval, with no draw.
            v.countdown = (double) i / t * interval; // the rate went up
        }
        else if (i >= t && ! v.active)
        {
            // Only silent slots are switched off. A grain above the new count rings out first, and
            // its slot is staggered afresh if it is enabled again.
            v.enabled = false;
        }

        if (v.active)
        {
            if (b.envelopeOn)
                v.sustain = b.grainSustainLevel;

            // Written as a negated range test so that a NaN position also enters the branch.
            if (! (v.readPos >= b.startSample && v.readPos <= b.endSample))
            {
                // With a region from 1000 to 1500, position 1700 becomes 1200. A zero region
                // length makes fmod return NaN, which falls back to the region start.
                const double wrapped = std::fmod (std::abs (v.readPos - b.startSample), b.regionLength);
                v.readPos = b.startSample + (std::isfinite (wrapped) ? wrapped : 0.0);
            }
        }
    }
}

double GrainPlayer::nextGrainCountdownRT() noexcept
{
    // The grain has ended: its slot waits for the gap, moved by jitter.
    const auto& b = renderer.block;
    double countdown = b.grainGap;
    if (b.jitter > 0.002f)
    {
        // Both draws are taken together or not at all. At jitter 1 the gap is scaled by 0.35 to
        // 1.8, and up to a quarter interval is added, so slots drift apart even when the gap is 0.
        const float r1 = renderer.nextRandom01();
        const float r2 = renderer.nextRandom01();
        countdown = b.grainGap * (1.0 + b.jitter * (1.45 * r1 - 0.65)) + r2 * b.jitter * b.spawnInterval * 0.25;
    }
    return std::max (countdown, 0.0);
}

void GrainPlayer::renderGrainVoicesPlainRT (bool live, float tuningHz, float bpm, float& left, float& right) noexcept
{
    // One sample of every voice through the plain formulas: std::cos envelopes and one read
    // per channel. The reference the block runs (GrainRuns.cpp) are checked against.
    const auto& b = renderer.block;
    float sumL = 0.0f, sumR = 0.0f;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[(size_t) i];

        if (! v.active)
        {
            // When not live, countdowns freeze and no grain starts, while sounding grains play on
            // to their end.
            if (i < b.targetVoices && live)
            {
                v.countdown -= 1.0;
                if (v.countdown <= 0.0)
                    spawnGrainOnVoice (i, tuningHz, bpm, b.startSample, b.endSample);
            }

            // Checked again because a grain made just above sounds from this same sample. If none
            // could be made, the countdown stays at or below zero and the slot tries again next
            // sample.
            if (! v.active)
                continue;
        }

        float l = 0.0f, r = 0.0f;
        const float g = grainEnvelopeValue (v) * v.gain * renderer.smoothed.smoothedInputGain;
        readStereoCubicPlain (*stem.audio, v.readPos, l, r);

        stepGrainPosition (v.readPos, v.step, b.startSample, b.endSample);

        // Float addition depends on order, so the voices must be summed in slot order for the
        // block runs to match bit for bit.
        sumL += g * l * v.gainLeft;
        sumR += g * r * v.gainRight;

        // A grain of n samples sounds at ages 0 to n-1. The new countdown is first stepped on the
        // next sample, so even a zero wait leaves one silent sample between grains.
        if (++v.age >= v.length)
        {
            v.active = false;
            v.countdown = nextGrainCountdownRT();
        }
    }

    left = sumL;
    right = sumR;
}

void GrainPlayer::spawnGrainOnVoice (int voiceIndex, float tuningHz, float bpm, double startSample, double endSample) noexcept
{
    if (voiceIndex >= 0 && voiceIndex < numVoices)
        makeGrainRT (voices[(size_t) voiceIndex], tuningHz, bpm, startSample, endSample);
}

// Returns false before any draw and leaves v untouched when there is no usable audio. The order of
// the steps matters: the reverse offset needs the length and step set earlier.
bool GrainPlayer::makeGrainRT (GrainVoice& v, float tuningHz, float bpm, double startSample, double endSample) noexcept
{
    // Sets the grain's own fields of v (never its countdown, slot state or running envelope phase).
    if (stem.audio == nullptr || stem.audio->getNumChannels() <= 0 || stem.audio->getNumSamples() < 32)
        return false;

    if (! std::isfinite (tuningHz) || tuningHz <= 0.0f)
        tuningHz = sessionrow::masterTuningHz.defaultValue;

    const auto& b = renderer.block;
    const double sr = renderer.hostSampleRate;
    const double positionScale = (double) stem.audio->getNumSamples() - 4.0;

    // 1. Values; a switched-off engine takes a plain grain at the scan head.
    const bool engineOn = stem.grainEnabled.load (std::memory_order_relaxed);
    const float lengthValue = engineOn ? b.mod (TrackModId::GrainLength) : stemDefaults::grainLength;
    const float speedValue = engineOn ? b.mod (TrackModId::GrainSpeed) : trackBaseFromField (TrackBaseMapping::Bipolar, stemDefaults::grainSpeed);
    const double jitter = engineOn ? b.mod (TrackModId::GrainJitter) : 0.0;
    const bool tempoSync = engineOn && stem.grainTempoSync.load (std::memory_order_relaxed);

    // 2. Length jitter, +-22 % at full jitter.
    const float r1 = renderer.nextRandom01();
    const double lengthFactor = 1.0 + jitter * (0.44 * r1 - 0.22);

    // 3. Length.
    const double period = 1.0 / std::max (grainRatePerSecond (speedValue, tempoSync, bpm), minGrainRatePerSecond);
    const double nominal = nominalGrainSecondsOfPeriod (lengthValue, period);
    const double jittered = std::clamp (nominal * lengthFactor, minGrainSeconds, 3.6);

    // 4. Envelope.
    if (b.envelopeOn)
    {
        const double attackTime = grainAttackSeconds (b.mod (TrackModId::GrainAttack));
        const double sustain = std::pow (clampUnit (b.mod (TrackModId::GrainSustain)), 1.75);
        const double releaseTime = grainReleaseSeconds (b.mod (TrackModId::GrainRelease));
        // With the envelope on, length and its jitter act only through the hold: 1 s at sustain
        // 0.5 holds 0.3 s. Below 0.01 the hold is dropped and the release is a short 4 ms.
        const double hold = sustain >= 0.01 ? jittered * 0.6 * sustain : 0.0;
        const double release = sustain < 0.01 ? 0.004 : releaseTime;

        int a = std::max (toSamples (attackTime, sr), 24);
        int d = sustain > 0.985 ? 0 : std::max (toSamples (grainDecaySeconds (b.mod (TrackModId::GrainDecay)), sr), 32);
        int h = toSamples (hold, sr);
        int r = std::max (toSamples (release, sr), 24);

        // Summed as double because the four ints could overflow together. Over 4.5 s all stages
        // shrink by one factor, so a 9 s envelope has each stage halved and keeps its shape.
        const double total = (double) a + d + h + r;
        const double cap = 4.5 * sr;
        if (total > cap && total > 0.0)
        {
            const double k = cap / total;
            a = std::max ((int) (a * k), 24);
            d = d != 0 ? std::max ((int) (d * k), 24) : 0;
            h = (int) (h * k);
            r = std::max ((int) (r * k), 24);
        }

        v.attack = a;
        v.decay = d;
        v.releaseStart = a + d + h;
        // Attack and release alone can come to 48 samples. The floor must not drop below
        // shortestGrainPeriod in GrainBlockScratch, which sizes its list of started grains by it.
        v.length = std::max (a + d + h + r, 96);
        v.attackShape = (b.mod (TrackModId::GrainAttack) > 0.32f && b.mod (TrackModId::GrainRelease) < 0.16f) ? 2.45f : 1.35f;
        v.sustain = (float) sustain;
        // Quick-attack grains with low sustain are lifted to make up for their short body: 1.55 at
        // sustain 0, 1.275 at 0.325, and back to 1 at 0.65 without a jump.
        v.gain = (b.mod (TrackModId::GrainAttack) < 0.3f && sustain < 0.65) ? (float) (1.0 + 0.55 * (1.0 - sustain / 0.65)) : 1.0f;
    }
    else
    {
        // A raised-cosine fade in and out of 28 % each.
        const int n = std::max (toSamples (jittered, sr), 128);
        v.attack = std::max ((int) (0.28 * n), 24);
        v.decay = 0;
        v.releaseStart = std::max (n - v.attack, v.attack);
        v.length = n;
        v.attackShape = 1.0f;
        v.sustain = 1.0f;
        v.gain = 1.0f;
    }

    // 5.
    v.age = 0;
    v.lengthValue = lengthValue;

    // 6. Start position: scatter prefers the loud parts of the overview.
    double ph = stem.playheadNorm.load (std::memory_order_relaxed);
    if (! std::isfinite (ph))
        ph = b.regionStartNorm;
    double centre = ph;
    float row = 0.5f;
    const float scatterAmount = b.mod (TrackModId::Scatter);

    if (engineOn && scatterAmount > 0.002f)
    {
        const double s0 = b.regionStartNorm, e0 = b.regionEndNorm, width = e0 - s0;
        // Moves from the playhead towards a random point of the region by the scatter amount:
        // playhead 0.2, random point 0.8 and scatter 0.5 give 0.5.
        const auto candidate = [&] (float r) { return std::clamp (ph + (s0 + r * width - ph) * scatterAmount, s0, e0); };
        // A centre of exactly 1.0 would index one past the last bin without the clamp.
        const auto binOf = [] (double c) { return std::clamp ((int) std::floor (c * StemSlot::overviewBins), 0, StemSlot::overviewBins - 1); };

        const float r2 = renderer.nextRandom01();
        centre = candidate (r2);
        const int bin = binOf (centre);

        // A quiet spot gets one more try, kept only if its bin is louder, so the work stays
        // bounded and a silent region still gets its grain.
        if (stem.overview[(size_t) bin] < 0.16f)
        {
            const float r3 = renderer.nextRandom01();
            const double retry = candidate (r3);
            if (stem.overview[(size_t) binOf (retry)] > stem.overview[(size_t) bin])
                centre = retry;
        }

        const float r4 = renderer.nextRandom01();
        row = 0.5f + (r4 - 0.5f) * 0.72f * scatterAmount;
    }
    v.row = std::clamp (row, 0.14f, 0.86f);

    // 7. Pitch, as for the dry track.
    v.step = std::pow (2.0, b.pitchSemitones / 12.0) * stem.fileSampleRate / sr * tuningHz / 440.0;

    // 8. Reverse: start past the chosen point so the grain plays back over it.
    double start = centre * positionScale;
    if (engineOn && b.mod (TrackModId::ReverseChance) > 0.001f)
    {
        const float r5 = renderer.nextRandom01();
        if (r5 < b.mod (TrackModId::ReverseChance))
        {
            v.step = -v.step;
            // Moves the start ahead by 40 % of the distance the grain covers, 1920 file samples
            // for 4800 steps of 1, but by no more than 45 % of the region.
            start += std::min (v.length * std::abs (v.step) * 0.4, 0.45 * (endSample - startSample));
        }
    }
    v.readPos = std::isfinite (start) ? std::clamp (start, startSample, endSample) : startSample;

    // 9. Stereo spread (equal power, unity in the centre).
    v.gainLeft = v.gainRight = 1.0f;
    if (b.movementOn && b.mod (TrackModId::StereoSpread) > 0.005f)
    {
        const float r6 = renderer.nextRandom01();
        // A centred draw gives pi/4, where both gains are 1. At full spread a draw of 0 gives
        // 1.414 left and 0 right.
        const double p = (b.mod (TrackModId::StereoSpread) * (2.0 * r6 - 1.0) + 1.0) * pi * 0.25;
        v.gainLeft = (float) std::cos (p) * sqrt2;
        v.gainRight = (float) std::sin (p) * sqrt2;
    }

    // 10.
    v.active = true;
    return true;
}

} // namespace velun
