// The sound a session makes depends on what the musician set, not on how the host happens to
// call the plug-in: its buffer size, its sample rate, a count-in before the downbeat, a tempo the
// session itself could not be set to, or a position that comes without a tempo. Each row drives
// the real processor through a play head the way a DAW does, and measures what would be heard.
#include <gtest/gtest.h>

#include "engine/TrackModId.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using testproc::HostCalls;
using testproc::HostClock;

enum class Session
{
    volumeLfo,   // a 480 Hz tone under a volume LFO synced to 1/16
    lowTone,     // a 55 Hz tone
    tone441,     // a 441 Hz tone
    pulseGate,   // a steady signal through Pulse Gate at full amount (four pulses a beat)
    plainSignal  // the same signal with the effects module off: the gate's measure
};

/** A sine file, or with hz 0 a signal at half the sample rate (+a, -a, ...), whose samples all
    have the same magnitude: the gate's gain is then the output's magnitude over the plain one's. */
juce::File writeSource (const juce::File& folder, double hz, double seconds)
{
    const auto file = folder.getChildFile ("source-" + juce::String (hz) + ".wav");
    if (! file.existsAsFile())
    {
        const int n = (int) (seconds * 48000.0);
        juce::AudioBuffer<float> buffer;
        if (hz > 0.0)
        {
            buffer = testaudio::makeSine (2, n, 48000.0, hz, 0.25f);
        }
        else
        {
            buffer.setSize (2, n);
            for (int i = 0; i < n; ++i)
            {
                const float v = i % 2 == 0 ? 0.25f : -0.25f;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
        }
        testaudio::writeWav (file, buffer, 48000.0);
    }
    return file;
}

/** Both channels of `seconds` of the session's output, left then right, as the host calls. */
std::vector<float> render (Session session, const HostCalls& calls, double seconds)
{
    static const auto folder = testaudio::makeTempFolder ("hostsound");
    const double hz = session == Session::volumeLfo ? 480.0
                    : session == Session::lowTone   ? 55.0
                    : session == Session::tone441   ? 441.0
                                                    : 0.0;

    VelunAudioProcessor p;
    p.clearAllStems();
    p.internalBpm.store (120.0f);
    if (! p.addStemFromFile (writeSource (folder, hz, 30.0)))
        return {};

    // the file as it is: no grains, pitch, movement, envelope, filter or noise
    auto& stem = *p.getStemAt (0);
    stem.grainEnabled.store (false);
    stem.pitchEnabled.store (false);
    stem.movementEnabled.store (false);
    stem.envelopeEnabled.store (false);
    stem.filterEnabled.store (false);
    stem.noiseEnabled.store (false);
    stem.effectsEnabled.store (session == Session::pulseGate);
    if (session == Session::pulseGate)
        stem.setFxSlot (0, velun::EffectType::PulseGate, 1.0f);
    if (session == Session::volumeLfo)
    {
        auto& lfo = stem.lfos[(int) velun::TrackModId::Volume];
        lfo.enabled.store (true);
        lfo.sync.store (true);
        lfo.rate.store (1.0f);   // "1/16": four cycles a beat, 8 Hz at 120 bpm
        lfo.depth.store (0.8f);
    }

    HostClock clock;
    clock.calls = calls;
    p.setPlayHead (&clock);
    p.prepareToPlay (calls.sampleRate, calls.blockSize);

    const int total = (int) (seconds * calls.sampleRate);
    std::vector<float> left, right;
    left.reserve ((size_t) total);
    right.reserve ((size_t) total);
    juce::AudioBuffer<float> buffer (2, calls.blockSize);
    juce::MidiBuffer midi;
    while ((int) left.size() < total)
    {
        p.processBlock (buffer, midi);
        clock.samplesDone += calls.blockSize;
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + calls.blockSize);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + calls.blockSize);
    }
    p.setPlayHead (nullptr);
    left.resize ((size_t) total);
    right.resize ((size_t) total);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

//==============================================================================
// What is measured

/** The rate of the tone's loudness swing: the loudness of each 100-sample stretch (a whole number
    of the tone's cycles), from 0.5 s on, and the spacing of its rising crossings of its mean. */
double swingHz (const std::vector<float>& out, double sampleRate)
{
    const int stretch = (int) std::lround (sampleRate / 480.0);
    const int half = (int) out.size() / 2;
    std::vector<float> loudness;
    for (int start = (int) (0.5 * sampleRate); start + stretch <= half; start += stretch)
        loudness.push_back ((float) testsignals::rms (out.data() + start, stretch));
    double mean = 0.0;
    for (auto v : loudness)
        mean += v;
    mean /= (double) loudness.size();
    for (auto& v : loudness)
        v -= (float) mean;
    return testsignals::measureFrequency (loudness.data(), (int) loudness.size(), sampleRate / stretch);
}

/** The left output's level over its last second, in dB. */
double levelDb (const std::vector<float>& out, double sampleRate)
{
    const int half = (int) out.size() / 2;
    const int n = (int) sampleRate;
    return 20.0 * std::log10 (testsignals::rms (out.data() + half - n, n));
}

/** The gate's gain on each left sample: its output's magnitude over the ungated signal's. */
std::vector<double> gateGain (const std::vector<float>& gated, const std::vector<float>& plain)
{
    std::vector<double> gain (gated.size() / 2);
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = std::abs ((double) gated[i]) / std::max (std::abs ((double) plain[i]), 1.0e-9);
    return gain;
}

/** The largest change of the gain from one sample to the next within [from, to). */
double largestStep (const std::vector<double>& gain, int from, int to)
{
    double largest = 0.0;
    for (int i = std::max (from, 1); i < std::min (to, (int) gain.size()); ++i)
        largest = std::max (largest, std::abs (gain[(size_t) i] - gain[(size_t) i - 1]));
    return largest;
}

/** Renders are shared between rows: the references are each rendered once. */
const std::vector<float>& rendered (Session session, const HostCalls& calls, double seconds)
{
    static std::map<std::string, std::vector<float>> cache;
    const auto key = std::to_string ((int) session) + "/" + std::to_string (calls.sampleRate) + "/"
                   + std::to_string (calls.blockSize) + "/" + std::to_string (calls.startPpq) + "/"
                   + std::to_string (calls.pace) + "/" + std::to_string (calls.tellsTempo) + "/" + std::to_string (seconds);
    auto found = cache.find (key);
    if (found == cache.end())
        found = cache.emplace (key, render (session, calls, seconds)).first;
    return found->second;
}

std::vector<double> gateGainFor (const HostCalls& calls, double seconds)
{
    return gateGain (rendered (Session::pulseGate, calls, seconds), rendered (Session::plainSignal, calls, seconds));
}

// The gate fades in over its first blocks, and a host that tells no tempo shows its pace only
// from its second block on: steps are looked at from 0.1 s on.
constexpr int settled = 4800;

//==============================================================================
enum class Check
{
    lfoAtEightHzAndAsAt512,   // the LFO swings at 8 Hz and the output equals the one at blocks of 512
    levelAsAt48k,             // the 55 Hz tone's level is the one at 48 kHz
    playsAt441Hz,             // the 441 Hz file sounds at 441 Hz
    gateOnTheGridFromPreRoll, // the count-in's gate pulses where a run from ppq 0 pulses, and nothing steps at the downbeat
    gateStepsAsAt120          // no gate step larger than twice the one at 120 bpm, at the host's pace
};

struct HostRow
{
    const char* name;
    Check check;
    HostCalls calls;
};

void PrintTo (const HostRow& row, std::ostream* os) { *os << row.name; }

class SoundFollowsTheHost : public ::testing::TestWithParam<HostRow>
{
};

TEST_P (SoundFollowsTheHost, AsTheMusicianSetIt)
{
    const auto& row = GetParam();
    const auto& calls = row.calls;

    switch (row.check)
    {
        case Check::lfoAtEightHzAndAsAt512:
        {
            const auto& out = rendered (Session::volumeLfo, calls, 6.0);
            ASSERT_FALSE (out.empty());
            EXPECT_NEAR (swingHz (out, calls.sampleRate), 8.0, 0.1) << "the LFO at 1/16 and 120 bpm";

            HostCalls at512 = calls;
            at512.blockSize = 512;
            const auto& reference = rendered (Session::volumeLfo, at512, 6.0);
            ASSERT_EQ (out.size(), reference.size());
            size_t firstDifference = 0;
            while (firstDifference < out.size() && std::memcmp (&out[firstDifference], &reference[firstDifference], sizeof (float)) == 0)
                ++firstDifference;
            EXPECT_EQ (firstDifference, out.size()) << "the output differs from the one at blocks of 512 from sample "
                                                     << firstDifference % (out.size() / 2);
            break;
        }

        case Check::levelAsAt48k:
        {
            const auto& out = rendered (Session::lowTone, calls, 3.0);
            ASSERT_FALSE (out.empty());
            HostCalls at48k = calls;
            at48k.sampleRate = 48000.0;
            const double reference = levelDb (rendered (Session::lowTone, at48k, 3.0), 48000.0);
            EXPECT_NEAR (levelDb (out, calls.sampleRate), reference, 0.1) << "level at 48 kHz: " << reference << " dB";
            break;
        }

        case Check::playsAt441Hz:
        {
            const auto& out = rendered (Session::tone441, calls, 3.0);
            ASSERT_FALSE (out.empty());
            const int n = (int) calls.sampleRate;   // the last second of the left channel
            EXPECT_NEAR (testsignals::measureFrequency (out.data() + (int) out.size() / 2 - n, n, calls.sampleRate), 441.0, 0.5);
            break;
        }

        case Check::gateOnTheGridFromPreRoll:
        {
            // From ppq -1.1 at 120 bpm the downbeat comes 1.1 beats (26400 samples) in. The gate's
            // pattern repeats every beat, so sample i of the count-in must sound like sample
            // i + 21600 (0.9 beats on) of a run from ppq 0.
            const double samplesPerBeat = calls.sampleRate * 60.0 / calls.pace;
            const auto preRoll = gateGainFor (calls, 2.5);
            HostCalls fromZero = calls;
            fromZero.startPpq = 0.0;
            const auto reference = gateGainFor (fromZero, 3.0);
            ASSERT_FALSE (preRoll.empty());
            ASSERT_FALSE (reference.empty());

            const int downbeat = (int) std::lround (-calls.startPpq * samplesPerBeat);
            const int shift = (int) std::lround ((std::ceil (-calls.startPpq) + calls.startPpq) * samplesPerBeat);
            double worst = 0.0;
            int worstAt = 0;
            for (int i = settled; i < (int) preRoll.size() && i + shift < (int) reference.size(); ++i)
                if (std::abs (preRoll[(size_t) i] - reference[(size_t) (i + shift)]) > worst)
                {
                    worst = std::abs (preRoll[(size_t) i] - reference[(size_t) (i + shift)]);
                    worstAt = i;
                }
            EXPECT_LT (worst, 1.0e-3) << "off the beat grid at sample " << worstAt << " (downbeat at " << downbeat << ")";

            const double steady = largestStep (reference, settled, (int) reference.size());
            const double atDownbeat = largestStep (preRoll, downbeat - 1024, downbeat + 1024);
            EXPECT_LE (atDownbeat, 2.0 * steady) << "steady step " << steady;
            EXPECT_GT (steady, 1.0e-4) << "the gate was heard";
            break;
        }

        case Check::gateStepsAsAt120:
        {
            // The same pulses at a faster pace change faster in proportion: the bound scales with it.
            const auto gain = gateGainFor (calls, 1.5);
            HostCalls at120 = calls;
            at120.pace = 120.0;
            at120.tellsTempo = true;
            const auto reference = gateGainFor (at120, 1.5);
            ASSERT_FALSE (gain.empty());
            const double steady = largestStep (reference, settled, (int) reference.size());
            const double bound = 2.0 * steady * calls.pace / 120.0;
            EXPECT_LE (largestStep (gain, settled, (int) gain.size()), bound) << "step at 120 bpm " << steady;
            EXPECT_GT (steady, 1.0e-4) << "the gate was heard";
            break;
        }
    }
}

HostCalls blocks (int blockSize) { HostCalls c; c.blockSize = blockSize; return c; }
HostCalls rate (double sampleRate) { HostCalls c; c.sampleRate = sampleRate; return c; }
HostCalls pace (double bpm, bool tellsTempo = true) { HostCalls c; c.pace = bpm; c.tellsTempo = tellsTempo; return c; }
HostCalls preRoll (double fromPpq) { HostCalls c; c.startPpq = fromPpq; return c; }

INSTANTIATE_TEST_SUITE_P (
    HostCalls, SoundFollowsTheHost,
    ::testing::Values (HostRow { "lfo_blocks_512", Check::lfoAtEightHzAndAsAt512, blocks (512) },
                       HostRow { "lfo_blocks_2048", Check::lfoAtEightHzAndAsAt512, blocks (2048) },
                       HostRow { "lfo_blocks_4096", Check::lfoAtEightHzAndAsAt512, blocks (4096) },
                       HostRow { "lfo_blocks_8192", Check::lfoAtEightHzAndAsAt512, blocks (8192) },
                       HostRow { "lfo_blocks_16384", Check::lfoAtEightHzAndAsAt512, blocks (16384) },
                       HostRow { "tone55_at_44k", Check::levelAsAt48k, rate (44100.0) },
                       HostRow { "tone55_at_96k", Check::levelAsAt48k, rate (96000.0) },
                       HostRow { "tone55_at_192k", Check::levelAsAt48k, rate (192000.0) },
                       HostRow { "tone55_at_384k", Check::levelAsAt48k, rate (384000.0) },
                       HostRow { "tone441_at_8000", Check::playsAt441Hz, rate (8000.0) },
                       HostRow { "tone441_at_8001", Check::playsAt441Hz, rate (8001.0) },
                       HostRow { "gate_preroll_from_-1.1", Check::gateOnTheGridFromPreRoll, preRoll (-1.1) },
                       HostRow { "gate_tempo_310", Check::gateStepsAsAt120, pace (310.0) },
                       HostRow { "gate_tempo_400", Check::gateStepsAsAt120, pace (400.0) },
                       HostRow { "gate_tempo_600", Check::gateStepsAsAt120, pace (600.0) },
                       HostRow { "gate_tempo_999", Check::gateStepsAsAt120, pace (999.0) },
                       HostRow { "gate_ppq_at_140_without_tempo", Check::gateStepsAsAt120, pace (140.0, false) }),
    [] (const auto& info)
    {
        std::string name = info.param.name;
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return name;
    });
} // namespace
