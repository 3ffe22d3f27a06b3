// The one-line summaries of collapsed module cards, for a new stem, a factory track and the
// limits each summary applies.
#include "ui/rack/CollapsedSummary.h"

#include "content/FactoryPresets.h"
#include "engine/StemSlot.h"
#include "processor/SessionFaceTrackRead.h"
#include "support/TestStems.h"

#include <gtest/gtest.h>

using R = velun::RackModuleType;

namespace
{
// A module and the exact text its collapsed card must show.
struct Summary
{
    velun::RackModuleType type;
    const char* text;
};

/** The summary of `type` as the card shows it, from the track's readout. */
juce::String summaryOf (const velun::StemSlot& stem, velun::RackModuleType type)
{
    // Goes through the readout, so each check covers both steps: copying the stem's values into
    // the readout and turning them into text.
    velun::TrackReadout track;
    velun::readTrackInto (stem, track);
    return velun::getCollapsedSummary (track, type);
}

void expectSummaries (const velun::StemSlot& stem, std::initializer_list<Summary> expected)
{
    // The module's number goes into the failure message, since the compared texts alone may not
    // tell which row failed.
    for (const auto& e : expected)
        EXPECT_EQ (summaryOf (stem, e.type), juce::String (e.text)) << "module " << (int) e.type;
}
} // namespace

TEST (CollapsedSummary, ANewStemSummarisesItsDefaults)
{
    auto stem = teststem::makeToneStem();
    // Pitch classes count from C = 0, so 7 is G. With no target key chosen, the summary shows this
    // detected key as "Orig".
    stem->detectedKey.root = 7;
    // The last row passes a type value outside the named modules, which must give an empty text.
    expectSummaries (*stem, {
        { R::GrainEngine, "9 Grains  |  Scat 0%" },         // round(23 x 0.35) + 1
        { R::PitchMix, "Wet 100% | Orig G" },
        { R::CreativeFx, "0/4 FX Active" },
        { R::AnalogFilter, "LP 20.0kHz" },
        { R::Movement, "Pan 0%  |  Sprd 25%" },
        { R::AdsrEnvelope, "Grains  |  Sus 100%" },
        { R::CreativeNoise, "Vinyl 45%  |  Additive" },
        { static_cast<velun::RackModuleType> (7), "" },
    });
}

TEST (CollapsedSummary, AFactoryTrackSummarisesItsVoicing)
{
    // "Intimate Felt Upright" of "Midnight Felt & Rain": C target, 64 % wet, tape noise past the effects.
    const auto configs = velun::FactoryPresets::buildPresetStems (1);
    // Fatal, because configs[0] is read next.
    ASSERT_FALSE (configs.empty());
    auto stem = teststem::makeToneStem();
    configs[0].applyTo (*stem);

    expectSummaries (*stem, {
        { R::GrainEngine, "10 Grains  |  Scat 22%" },       // round(23 x 0.38 = 8.74) + 1
        { R::PitchMix, "Wet 64% | Key C" },
        { R::CreativeFx, "4/4 FX Active" },
        { R::AnalogFilter, "LP 1.9kHz" },                   // 20 x 1000^0.66 = 1910 Hz
        { R::Movement, "Pan 12%  |  Sprd 34%" },
        { R::AdsrEnvelope, "Grains  |  Sus 90%" },
        { R::CreativeNoise, "Tape 22%  |  Additive" },
    });
}

TEST (CollapsedSummary, SummariesLimitCountsModesAndKeys)
{
    auto stem = teststem::makeToneStem();

    // The count is round(23 x amount) + 1, so it runs from 1 at amount 0 to 24 at amount 1. An
    // amount of 3 would give 70 but is held at 24.
    stem->grainAmount.store (0.0f);
    EXPECT_EQ (summaryOf (*stem, R::GrainEngine), "1 Grains  |  Scat 0%");
    stem->grainAmount.store (0.7f);
    EXPECT_EQ (summaryOf (*stem, R::GrainEngine), "17 Grains  |  Scat 0%");    // round(16.1) + 1
    stem->grainAmount.store (1.0f);
    stem->scatter.store (0.405f);
    EXPECT_EQ (summaryOf (*stem, R::GrainEngine), "24 Grains  |  Scat 41%");
    stem->grainAmount.store (3.0f);
    EXPECT_EQ (summaryOf (*stem, R::GrainEngine), "24 Grains  |  Scat 41%");

    // Only the first numFxSlots amounts count, and only above 0.01.
    const float amounts[] { 0.5f, 0.0f, 0.011f, 0.01f, 0.9f, 0.9f, 0.9f, 0.9f };
    for (size_t i = 0; i < 8; ++i)
        stem->fxSlotAmounts[i].store (amounts[i]);
    // A new stem has four slots: 0.5 and 0.011 count, while 0 and exactly 0.01 do not. Six slots
    // bring in two of the 0.9 amounts, making 4.
    EXPECT_EQ (summaryOf (*stem, R::CreativeFx), "2/4 FX Active");
    stem->numFxSlots.store (6);
    EXPECT_EQ (summaryOf (*stem, R::CreativeFx), "4/6 FX Active");
    // The slot count is held between 1 and 8: 0 reads as 1, leaving just the 0.5, and 20 reads as
    // 8, where 2 + 4 = 6 are active.
    stem->numFxSlots.store (0);
    EXPECT_EQ (summaryOf (*stem, R::CreativeFx), "1/1 FX Active");
    stem->numFxSlots.store (20);
    EXPECT_EQ (summaryOf (*stem, R::CreativeFx), "6/8 FX Active");

    // A target key takes the place of the detected one, and the label changes from "Orig" to
    // "Key". Setting it to -1 brings the detected key back, where a root of -1 wraps to 11, which
    // is B.
    stem->targetKey.store (10);
    stem->trackDryWet.store (0.455f);
    EXPECT_EQ (summaryOf (*stem, R::PitchMix), "Wet 46% | Key Bb");
    stem->targetKey.store (-1);
    stem->detectedKey.root = -1;     // pitch classes wrap
    EXPECT_EQ (summaryOf (*stem, R::PitchMix), "Wet 46% | Orig B");

    // The cutoff is held at 0 before the conversion: 20 x 1000^0 = 20 Hz, where -1 taken as it is
    // would give 0.02 Hz. At 0.5 it is 20 x 1000^0.5 = 632 Hz, shown without decimals below 1 kHz.
    stem->filterMode.store (5);
    stem->filterCutoff.store (-1.0f);
    EXPECT_EQ (summaryOf (*stem, R::AnalogFilter), "BP 20Hz");
    stem->filterMode.store (1);
    stem->filterCutoff.store (0.5f);
    EXPECT_EQ (summaryOf (*stem, R::AnalogFilter), "HP 632Hz");

    stem->adsrTarget.store (1);
    // 72.5 % rounds up to 73.
    stem->trackSustain.store (0.725f);
    EXPECT_EQ (summaryOf (*stem, R::AdsrEnvelope), "Dry Track  |  Sus 73%");

    // Types outside the range still get a name, "Tape" for -3 and "Static" for 9. With the bypass
    // off, the noise goes through the effects and the text ends in "FX" instead of "Additive".
    stem->noiseType.store (-3);
    stem->noiseBypassFx.store (false);
    stem->noiseLevel.store (1.2f);    // stored as read: the raw field shows
    EXPECT_EQ (summaryOf (*stem, R::CreativeNoise), "Tape 120%  |  FX");
    stem->noiseType.store (9);
    EXPECT_EQ (summaryOf (*stem, R::CreativeNoise), "Static 120%  |  FX");
}
