// Guards the rack's sound while its inner loops are reworked for speed: four racks covering all
// 22 effects render a fixed signal for two seconds (amount changes, a reset in the middle, a
// ring-out at the end), and every 0.1 s block must match a stored fingerprint of the output.
//
// The fingerprint is the RMS of each channel and a projection of it onto a fixed +-1 sequence
// (which catches sign and timing errors that RMS alone misses). It was recorded from the
// straightforward implementation (libm trigonometry, delay lines zeroed on reset). Allowed
// difference: 1e-5 relative to the reference block's RMS, plus 1e-9 absolute for silent blocks.
// To re-record after an intended change of sound, run the test with FX_FINGERPRINT_PRINT=1 and
// paste the printed tables.
#include "engine/fx/ModularFXRack.h"
#include "FxTestSignals.h"
#include "RackTestBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velun
{
namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;
constexpr int totalSamples = 96000;         // two seconds
constexpr int fingerprintBlock = 4800;      // 0.1 s
constexpr int numFingerprintBlocks = totalSamples / fingerprintBlock;
constexpr int amountChangeAt = 28160;       // host block boundaries
constexpr int resetAt = 48128;
constexpr int switchOffAt = 81920;

struct RackCase
{
    const char* name;
    std::vector<FxSlotParam> first;   // from the start
    std::vector<FxSlotParam> second;  // after the amount change, and again after the reset
    float bpm;
    bool hostPosition;                // a running ppq position, else free-running
    int key;
    bool minor;
};

FxSlotParam fx (EffectType t, float amount) { return { t, amount }; }

std::vector<RackCase> rackCases()
{
    using E = EffectType;
    return {
        { "first eight",
          { fx (E::Noir, 0.6f), fx (E::Blossom, 0.7f), fx (E::Mist, 0.5f), fx (E::Drift, 0.8f),
            fx (E::HaloShimmer, 0.45f), fx (E::SubAbyss, 0.3f), fx (E::FreezePad, 0.65f), fx (E::WornTape, 0.9f) },
          { fx (E::Noir, 0.2f), fx (E::Blossom, 1.0f), fx (E::Mist, 0.9f), fx (E::Drift, 0.25f),
            fx (E::HaloShimmer, 0.8f), fx (E::SubAbyss, 0.7f), fx (E::FreezePad, 0.3f), fx (E::WornTape, 0.4f) },
          120.0f, true, 9, false },
        { "middle eight",
          { fx (E::CinemaReel, 0.7f), fx (E::Ensemble, 0.55f), fx (E::PrismPhaser, 0.8f), fx (E::PulseGate, 0.4f),
            fx (E::Crystals, 0.75f), fx (E::DuskSwell, 0.6f), fx (E::NebulaCloud, 0.5f), fx (E::HarmonicBloom, 0.85f) },
          { fx (E::CinemaReel, 0.3f), fx (E::Ensemble, 1.0f), fx (E::PrismPhaser, 0.35f), fx (E::PulseGate, 0.9f),
            fx (E::Crystals, 0.4f), fx (E::DuskSwell, 0.95f), fx (E::NebulaCloud, 0.9f), fx (E::HarmonicBloom, 0.3f) },
          97.0f, true, 2, true },
        { "last six with the reverb",
          { fx (E::LeslieOrbit, 0.65f), fx (E::Polyrhythm, 0.7f), fx (E::TranceStepper, 0.8f),
            fx (E::SidechainPump, 0.5f), fx (E::BouncingBall, 0.9f), fx (E::MicroStutter, 0.75f), fx (E::Blossom, 0.4f) },
          { fx (E::LeslieOrbit, 1.0f), fx (E::Polyrhythm, 0.3f), fx (E::TranceStepper, 0.45f),
            fx (E::SidechainPump, 0.95f), fx (E::BouncingBall, 0.35f), fx (E::MicroStutter, 0.5f), fx (E::Blossom, 0.8f) },
          140.0f, false, 5, false },
        { "heavy eight",
          { fx (E::HaloShimmer, 1.0f), fx (E::Ensemble, 1.0f), fx (E::WornTape, 1.0f), fx (E::NebulaCloud, 1.0f),
            fx (E::SubAbyss, 1.0f), fx (E::LeslieOrbit, 1.0f), fx (E::PulseGate, 1.0f), fx (E::DuskSwell, 1.0f) },
          { fx (E::HaloShimmer, 1.0f), fx (E::Ensemble, 1.0f), fx (E::WornTape, 1.0f), fx (E::NebulaCloud, 1.0f),
            fx (E::SubAbyss, 1.0f), fx (E::LeslieOrbit, 1.0f), fx (E::PulseGate, 1.0f), fx (E::DuskSwell, 1.0f) },
          120.0f, false, 0, false },
    };
}

/** Decaying noise bursts four times a second (onsets for the envelope effects) over a 220 Hz
    tone and a quieter 1.7 kHz tone on the right; different on each channel. */
void makeInput (std::vector<float>& left, std::vector<float>& right)
{
    const auto noiseL = fxtest::noise (totalSamples, 0.5f, 101u);
    const auto noiseR = fxtest::noise (totalSamples, 0.5f, 202u);
    left.resize ((size_t) totalSamples);
    right.resize ((size_t) totalSamples);
    for (int n = 0; n < totalSamples; ++n)
    {
        const double t = n / rate;
        const float burst = (float) std::exp (-(double) (n % 12000) / 1500.0);
        const float tone = 0.25f * (float) std::sin (2.0 * 3.14159265358979323846 * 220.0 * t);
        left[(size_t) n] = burst * noiseL[(size_t) n] + tone;
        right[(size_t) n] = burst * noiseR[(size_t) n] + 0.8f * tone
                            + 0.1f * (float) std::sin (2.0 * 3.14159265358979323846 * 1700.0 * t);
    }
}

void render (const RackCase& c, std::vector<float>& left, std::vector<float>& right)
{
    juce::ScopedNoDenormals noDenormals;
    ModularFXRack rack;
    rack.prepare (rate, hostBlock);
    makeInput (left, right);

    const double beatsPerSample = (double) c.bpm / 60.0 / rate;
    for (int start = 0; start < totalSamples; start += hostBlock)
    {
        if (start == resetAt)
            rack.reset();
        const auto& slots = start < amountChangeAt ? c.first : c.second;
        const bool enabled = start < switchOffAt;
        const int n = std::min (hostBlock, totalSamples - start);
        const double ppq = c.hostPosition ? 3.0 + start * beatsPerSample : -1.0;
        rack.processStereo (left.data() + start, right.data() + start, fxtest::rackBlock (n, c.bpm, ppq, c.hostPosition),
                            { enabled, slots.data(), (int) slots.size(), c.key, c.minor });
    }
}

struct BlockPrint
{
    double rmsL, rmsR, projL, projR;
};

std::vector<BlockPrint> fingerprint (const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<BlockPrint> prints;
    uint32_t seed = 777u;
    for (int b = 0; b < numFingerprintBlocks; ++b)
    {
        double sl = 0.0, sr = 0.0, pl = 0.0, pr = 0.0;
        for (int n = b * fingerprintBlock; n < (b + 1) * fingerprintBlock; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const double sign = (seed >> 31) != 0 ? 1.0 : -1.0;
            const double l = left[(size_t) n], r = right[(size_t) n];
            sl += l * l;
            sr += r * r;
            pl += sign * l;
            pr += sign * r;
        }
        prints.push_back ({ std::sqrt (sl / fingerprintBlock), std::sqrt (sr / fingerprintBlock),
                            pl / fingerprintBlock, pr / fingerprintBlock });
    }
    return prints;
}

// Recorded reference: per case, numFingerprintBlocks rows of { rmsL, rmsR, projL, projR }.
const double referencePrints[4][numFingerprintBlocks][4] = {
#include "RackOutputFingerprint.inc"
};

TEST (RackOutputFingerprint, EveryEffectMatchesTheRecordedOutputAcrossAResetAndARingOut)
{
    const bool print = std::getenv ("FX_FINGERPRINT_PRINT") != nullptr;
    const auto cases = rackCases();
    ASSERT_EQ (cases.size(), 4u);
    for (size_t k = 0; k < cases.size(); ++k)
    {
        SCOPED_TRACE (cases[k].name);
        std::vector<float> left, right;
        render (cases[k], left, right);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i;
        const auto prints = fingerprint (left, right);

        if (print)
        {
            std::printf ("    { // %s\n", cases[k].name);
            for (const auto& p : prints)
                std::printf ("        { %.10e, %.10e, %.10e, %.10e },\n", p.rmsL, p.rmsR, p.projL, p.projR);
            std::printf ("    },\n");
            continue;
        }

        for (int b = 0; b < numFingerprintBlocks; ++b)
        {
            SCOPED_TRACE (b);
            const double* ref = referencePrints[k][b];
            const double tolL = 1.0e-5 * ref[0] + 1.0e-9, tolR = 1.0e-5 * ref[1] + 1.0e-9;
            EXPECT_NEAR (prints[(size_t) b].rmsL, ref[0], tolL);
            EXPECT_NEAR (prints[(size_t) b].rmsR, ref[1], tolR);
            EXPECT_NEAR (prints[(size_t) b].projL, ref[2], tolL);
            EXPECT_NEAR (prints[(size_t) b].projR, ref[3], tolR);
        }
    }
    // The recording itself must show sound in every case and every phase of the render.
    for (int k = 0; k < 4; ++k)
        for (int b : { 1, 5, 10, 15 })
            EXPECT_GT (referencePrints[k][b][0], 1.0e-3) << k << " " << b;
}
// The fingerprint above allows for a different but equivalent implementation; this one keeps the
// current one's bits while the rack is reshaped. Re-record with FX_FINGERPRINT_PRINT=1 after a
// change of sound made on purpose.
TEST (RackOutputFingerprint, EveryEffectRendersTheRecordedBitsExactly)
{
    const std::uint64_t recordedHashes[4] = { 0xdc19c33965807730ull, 0xf214562357c2bda8ull,
                                              0x075c9ce3c7d33052ull, 0x532c14dc811bef57ull };
    const auto cases = rackCases();
    ASSERT_EQ (cases.size(), 4u);
    for (size_t k = 0; k < cases.size(); ++k)
    {
        std::vector<float> left, right;
        render (cases[k], left, right);
        std::uint64_t hash = 14695981039346656037ull;   // FNV-1a over the samples' bit patterns
        for (const auto* channel : { &left, &right })
            for (float sample : *channel)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &sample, sizeof bits);
                for (int byte = 0; byte < 4; ++byte)
                {
                    hash ^= (bits >> (8 * byte)) & 0xffu;
                    hash *= 1099511628211ull;
                }
            }
        if (std::getenv ("FX_FINGERPRINT_PRINT") != nullptr)
            std::printf ("hash %s 0x%016llxull\n", cases[k].name, (unsigned long long) hash);
        EXPECT_EQ (hash, recordedHashes[k]) << cases[k].name;
    }
}
} // namespace
} // namespace velun
