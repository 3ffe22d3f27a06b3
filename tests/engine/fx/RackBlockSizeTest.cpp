// Hosts pick their block size freely (down to single samples): the speed of an effect's motion
// must not follow it.
#include "engine/fx/ModularFXRack.h"
#include "EffectTestRig.h"
#include "RackTestBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velun
{
namespace
{
constexpr double rate = 48000.0;
const int blockSizes[] = { 1, 64, 512 };

/** Runs a rack with one slot over [from, to) of the buffers in blocks of blockSize. */
void renderBlocks (ModularFXRack& rack, std::vector<float>& l, std::vector<float>& r, int from, int to,
                   int blockSize, FxSlotParam slot, int key)
{
    juce::ScopedNoDenormals noDenormals;
    for (int start = from; start < to; start += blockSize)
    {
        const int n = std::min (blockSize, to - start);
        rack.processStereo (l.data() + start, r.data() + start, fxtest::rackBlock (n), { true, &slot, 1, key, false });
    }
}

TEST (RackBlockSize, PrismPhaserSweepsAtTheSameSpeedForAnyBlockSize)
{
    // A steady 700 Hz tone: the level of each 10 ms window traces the notches sweeping past,
    // two and a half sweeps of about 1.9 s at amount 1.
    const int numSamples = 5 * 48000;
    const int window = 480;
    std::vector<std::vector<double>> envelopes;
    for (const int blockSize : blockSizes)
    {
        auto l = fxtest::sine (numSamples, 700.0, 0.25f), r = l;
        ModularFXRack rack;
        rack.prepare (rate, 512);
        renderBlocks (rack, l, r, 0, numSamples, blockSize, { EffectType::PrismPhaser, 1.0f }, 9);
        std::vector<double> envelope;
        for (int start = 0; start + window <= numSamples; start += window)
            envelope.push_back (fxtest::rms (l, start, start + window));
        envelopes.push_back (envelope);
    }

    const auto& reference = envelopes.back(); // 512
    const double loudest = *std::max_element (reference.begin(), reference.end());
    const double quietest = *std::min_element (reference.begin() + 50, reference.end());
    ASSERT_GT (loudest, 5.0 * quietest); // notches do pass the tone
    for (size_t b = 0; b + 1 < envelopes.size(); ++b)
    {
        SCOPED_TRACE (blockSizes[b]);
        double largest = 0.0;
        for (size_t w = 0; w < reference.size(); ++w)
            largest = std::max (largest, std::abs (envelopes[b][w] - reference[w]));
        EXPECT_LT (largest, 0.03 * loudest);
    }
}

TEST (RackBlockSize, HaloShimmerChordGlidesAtTheSameSpeedForAnyBlockSize)
{
    // Settle on C, then change to G and compare how far the chord got after 512 and 2048 samples.
    const int settle = 48 * 512, glide = 4 * 512;
    struct Progress
    {
        std::array<float, HaloShimmer::numNotes> after512, after2048;
    };
    std::vector<Progress> progress;
    for (const int blockSize : blockSizes)
    {
        auto l = fxtest::noise (settle + glide, 0.2f, 5), r = fxtest::noise (settle + glide, 0.2f, 6);
        ModularFXRack rack;
        rack.prepare (rate, 512);
        const FxSlotParam slot { EffectType::HaloShimmer, 0.8f };
        renderBlocks (rack, l, r, 0, settle, blockSize, slot, 0);
        renderBlocks (rack, l, r, settle, settle + 512, blockSize, slot, 7);
        Progress p;
        p.after512 = rack.haloShimmer.chordHz;
        renderBlocks (rack, l, r, settle + 512, settle + glide, blockSize, slot, 7);
        p.after2048 = rack.haloShimmer.chordHz;
        progress.push_back (p);
    }

    const auto c = HaloShimmer::targetChord (0, false, 440.0f), g = HaloShimmer::targetChord (7, false, 440.0f);
    const auto& reference = progress.back(); // 512
    for (int n = 0; n < HaloShimmer::numNotes; ++n)
    {
        // Under way, not there: the glide takes longer than 2048 samples.
        EXPECT_GT (reference.after2048[(size_t) n], c[(size_t) n] + 0.3f * (g[(size_t) n] - c[(size_t) n]));
        EXPECT_LT (reference.after2048[(size_t) n], c[(size_t) n] + 0.9f * (g[(size_t) n] - c[(size_t) n]));
    }
    for (size_t b = 0; b + 1 < progress.size(); ++b)
    {
        SCOPED_TRACE (blockSizes[b]);
        for (int n = 0; n < HaloShimmer::numNotes; ++n)
        {
            EXPECT_NEAR (progress[b].after512[(size_t) n], reference.after512[(size_t) n], 0.5f) << "note " << n;
            EXPECT_NEAR (progress[b].after2048[(size_t) n], reference.after2048[(size_t) n], 0.5f) << "note " << n;
        }
    }
}
} // namespace
} // namespace velun
