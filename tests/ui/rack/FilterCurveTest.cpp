// The Analog Filter card's response display: the curve's arithmetic at its sample points, and the
// painted curve of a real card over a processor with the factory session, found in the pixels
// where the arithmetic puts it. Pictures of the card in each mode land in build/screenshots.
#include "engine/TrackModId.h"
#include "processor/PluginProcessor.h"
#include "ui/EditorRig.h"
#include "ui/RepaintCounter.h"
#include "ui/ThemeImageSupport.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/FilterCurve.h"
#include "ui/rack/RackModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace velun;

namespace
{
constexpr int LP = 0, HP = 1, BP = 2;
constexpr int cutoffPoint = 28;   // cutoff 0.5 is 632 Hz, exactly the middle of the 57 points

double decibels (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

//==============================================================================
TEST (FilterCurve, HeightsAtTheSamplePointsFollowTheModeCutoffAndResonance)
{
    struct Case { int mode; float cutoff, resonance; int point; float height; const char* why; };
    const Case cases[] {
        { LP, 0.5f, 0.0f, 0, 0.62f, "three decades below the cutoff: 0 dB on the 62 % line" },
        { LP, 0.5f, 0.0f, 14, 0.6198f, "still flat a decade and a half below" },
        { LP, 0.5f, 0.0f, cutoffPoint, 0.45f, "-3 dB at the cutoff: half an octave of gain below 0.62" },
        { LP, 0.5f, 0.0f, 30, 0.3003f, "falling fast just above" },
        { LP, 0.5f, 0.0f, 56, 0.0f, "three decades above: on the floor" },
        { LP, 0.5f, 0.5f, cutoffPoint, 0.7307f, "half resonance: damping 1.4142 - 1.15 * 0.5^0.9 gives +2 dB" },
        { LP, 0.5f, 1.0f, cutoffPoint, 1.0f, "full resonance peaks at +11.6 dB, held at the top" },
        { HP, 0.5f, 0.0f, 0, 0.0f, "high-pass: on the floor far below" },
        { HP, 0.5f, 0.0f, 26, 0.3003f, "mirror image of the low-pass" },
        { HP, 0.5f, 0.0f, cutoffPoint, 0.45f, "-3 dB at the cutoff" },
        { HP, 0.5f, 0.0f, 56, 0.62f, "flat far above" },
        { HP, 0.5f, 1.0f, cutoffPoint, 1.0f, "peak held at the top" },
        { BP, 0.5f, 0.0f, 0, 0.0f, "band-pass: on the floor far below" },
        { BP, 0.5f, 0.0f, cutoffPoint, 0.62f, "0 dB peak at resonance 0" },
        { BP, 0.5f, 0.9f, cutoffPoint, 0.9689f, "the gain floor 0.75 over damping 0.368: +6.2 dB" },
        { BP, 0.5f, 1.0f, cutoffPoint, 1.0f, "+9 dB, held at the top" },
        { LP, 0.0f, 0.0f, 0, 0.45f, "cutoff 0 is 20 Hz, the left edge" },
        { LP, 1.0f, 0.0f, cutoffPoint, 0.62f, "cutoff 1: flat across the middle" },
        { LP, 1.0f, 0.0f, 56, 0.45f, "cutoff 1 is 20 kHz, the right edge" },
    };
    for (const auto& c : cases)
    {
        const auto heights = computeFilterCurveHeights (c.mode, c.cutoff, c.resonance, 0.0f, 0.0f);
        EXPECT_NEAR (heights[(size_t) c.point], c.height, 2.0e-4f)
            << c.why << " (mode " << c.mode << ", cutoff " << c.cutoff << ", resonance " << c.resonance << ", point " << c.point << ")";
    }
}

TEST (FilterCurve, FlatBelowTheCutoffAndTwelveDbPerOctaveBeyondIt)
{
    // Resonance 0 is the maximally flat response: flat in the pass band, -12 dB per octave (6 dB
    // for each skirt of the band-pass) far outside it.
    const auto flat = computeFilterCurveHeights (LP, 1.0f, 0.0f, 0.0f, 0.0f);
    for (int j = 0; j <= cutoffPoint; ++j)
        EXPECT_NEAR (flat[(size_t) j], 0.62f, 1.0e-3f) << "point " << j << " lies far below 20 kHz";

    struct Case { int mode; double from, to, slopeDb; };
    const Case cases[] {
        { LP, 8.0, 16.0, -12.0 }, { HP, 1.0 / 16.0, 1.0 / 8.0, 12.0 },
        { BP, 8.0, 16.0, -6.0 }, { BP, 1.0 / 16.0, 1.0 / 8.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        const auto response = makeFilterCurveResponse (c.mode, 0.5f, 0.0f, 0.0f, 0.0f);
        const double fc = response.cutoffHz;
        EXPECT_NEAR (decibels (response.magnitudeAt (c.to * fc)) - decibels (response.magnitudeAt (c.from * fc)), c.slopeDb, 0.15)
            << "mode " << c.mode << " from " << c.from << " fc";
    }

    // The floor is the bottom of the box, however deep the response goes.
    EXPECT_EQ (filterCurveHeight (1.0e-9), 0.0f);
    EXPECT_EQ (filterCurveHeight (0.0), 0.0f);
    EXPECT_EQ (filterCurveHeight (100.0), 1.0f);
}

TEST (FilterCurve, ResonancePeaksAtTheCutoff)
{
    struct Case { int mode; float resonance; double peakDb; const char* why; };
    const Case cases[] {
        { LP, 0.0f, -3.01, "maximally flat: -3 dB at the corner" },
        { LP, 1.0f, 11.56, "1 / 0.2642" },
        { BP, 0.0f, 0.0, "the band-pass peak is exactly 0 dB" },
        { BP, 1.0f, 9.06, "0.75 / 0.2642: the gain floor keeps the peak near +9 dB" },
    };
    for (const auto& c : cases)
    {
        const auto response = makeFilterCurveResponse (c.mode, 0.5f, c.resonance, 0.0f, 0.0f);
        EXPECT_NEAR (decibels (response.magnitudeAt (response.cutoffHz)), c.peakDb, c.peakDb == 0.0 ? 1.0e-6 : 0.01) << c.why;
        EXPECT_NEAR (response.magnitudeAt (filterCurvePointHz (cutoffPoint)), response.magnitudeAt (response.cutoffHz), 1.0e-9)
            << "cutoff 0.5 falls on the middle point";
    }
}

TEST (FilterCurve, CutoffStaysInsideTheScaleAndOffsetsAreClamped)
{
    EXPECT_NEAR (makeFilterCurveResponse (LP, 0.0f, 0.0f, 0.0f, 0.0f).cutoffHz, 20.0, 1.0e-9);
    EXPECT_NEAR (makeFilterCurveResponse (LP, 1.0f, 0.0f, 0.0f, 0.0f).cutoffHz, 20000.0, 1.0e-6);
    EXPECT_NEAR (filterCurvePointHz (0), 20.0, 1.0e-9);
    EXPECT_NEAR (filterCurvePointHz (filterCurvePointCount - 1), 20000.0, 1.0e-6);

    struct Case { int mode; float cutoff, resonance, cutoffOffset, resonanceOffset; int sameMode; float sameCutoff, sameResonance; };
    const Case cases[] {
        { LP, 0.9f, 0.3f, 0.5f, 0.0f, LP, 1.0f, 0.3f },     // an LFO never pushes the corner past 20 kHz
        { HP, 0.1f, 0.3f, -0.5f, 0.0f, HP, 0.0f, 0.3f },    // ... nor below 20 Hz
        { LP, 0.4f, 0.8f, 0.0f, 0.5f, LP, 0.4f, 1.0f },     // resonance tops out at 1
        { BP, 0.4f, 0.2f, 0.0f, -0.5f, BP, 0.4f, 0.0f },    // ... and bottoms out at 0
        { LP, 0.3f, 0.2f, 0.2f, 0.3f, LP, 0.5f, 0.5f },     // inside the range the offsets add
        { 7, 0.5f, 0.5f, 0.0f, 0.0f, BP, 0.5f, 0.5f },      // a mode out of range reads as the nearest
        { -3, 0.5f, 0.5f, 0.0f, 0.0f, LP, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        const auto got = computeFilterCurveHeights (c.mode, c.cutoff, c.resonance, c.cutoffOffset, c.resonanceOffset);
        const auto expected = computeFilterCurveHeights (c.sameMode, c.sameCutoff, c.sameResonance, 0.0f, 0.0f);
        for (size_t j = 0; j < got.size(); ++j)
            ASSERT_NEAR (got[j], expected[j], 1.0e-5f) << "mode " << c.mode << " cutoff " << c.cutoff << " + " << c.cutoffOffset
                                                       << " resonance " << c.resonance << " + " << c.resonanceOffset << " point " << j;
    }
}

//==============================================================================
class FilterCurveCard : public ::testing::Test
{
protected:
    using Card = ControlCardsPanel::RackModuleCard;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 256);
        panel = std::make_unique<ControlCardsPanel> (face);
        panel->setSize (1000, 900);
        card = panel->getCanvas().findCard (RackModuleType::AnalogFilter);
        ASSERT_NE (card, nullptr);
        ASSERT_GT (card->getWidth(), 100);
        stem = processor.getStemAt (face.getSelectedStemIndex());
        ASSERT_NE (stem, nullptr);
        stem->setModuleEnabled (RackModuleType::AnalogFilter, true);
        face.setRawBypass (false);
    }

    void setFilter (int mode, float cutoff, float resonance, float cutoffOffset, float resonanceOffset)
    {
        stem->filterMode.store (mode);
        stem->filterCutoff.store (cutoff);
        stem->filterResonance.store (resonance);
        stem->lfos[toIndex (TrackModId::FilterCutoff)].lastOffset.store (cutoffOffset);
        stem->lfos[toIndex (TrackModId::FilterResonance)].lastOffset.store (resonanceOffset);
    }

    juce::Image snapshot() { return card->createComponentSnapshot (card->getLocalBounds(), true, 1.0f); }

    /** Row of the brightest pixel of column x between rows top and bottom (inclusive). */
    static int brightestRow (const juce::Image& image, int x, int top, int bottom)
    {
        int best = top;
        float bestLevel = -1.0f;
        for (int y = top; y <= bottom; ++y)
            if (const float level = themetest::brightness (image.getPixelAt (x, y)); level > bestLevel)
                best = y, bestLevel = level;
        return best;
    }

    static float peakBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        float peak = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                peak = std::max (peak, themetest::brightness (image.getPixelAt (x, y)));
        return peak;
    }

    VelunAudioProcessor processor;
    SessionFace& face = processor.getSessionFace();
    std::unique_ptr<ControlCardsPanel> panel;
    Card* card = nullptr;
    std::shared_ptr<StemSlot> stem;
};

TEST_F (FilterCurveCard, TheCurveIsPaintedWhereTheArithmeticPutsIt)
{
    // The well is (16, 48, w - 32, 44); the plot box inside it starts 9 px in and 6 px down.
    const float X0 = 25.0f, W = (float) card->getWidth() - 50.0f, Y0 = 54.0f, H = 32.0f, B = Y0 + H;

    struct Case { int mode; const char* picture; };
    for (const auto& c : { Case { LP, "filter-card-lp" }, Case { HP, "filter-card-hp" }, Case { BP, "filter-card-bp" } })
    {
        // Cutoff and resonance each moved by their LFO: the display shows the modulated filter.
        setFilter (c.mode, 0.3f, 0.2f, 0.2f, 0.3f);
        const auto heights = computeFilterCurveHeights (c.mode, 0.3f, 0.2f, 0.2f, 0.3f);
        const auto image = snapshot();
        EXPECT_TRUE (themetest::saveScreenshot (image, c.picture));

        int checked = 0;
        for (int j = 1; j < filterCurvePointCount - 1; ++j)
        {
            // Where the curve is steep a column holds a run of bright pixels; look where it is gentle.
            const float rise = std::max (std::abs (heights[(size_t) j + 1] - heights[(size_t) j]),
                                         std::abs (heights[(size_t) j - 1] - heights[(size_t) j]));
            if (rise * H > 1.5f)
                continue;
            const float x = X0 + W * (float) j / (float) (filterCurvePointCount - 1);
            const float expectedY = B - heights[(size_t) j] * H;
            const int row = brightestRow (image, (int) x, (int) Y0 - 3, (int) B + 3);
            EXPECT_NEAR ((float) row + 0.5f, expectedY, 1.5f) << c.picture << " point " << j << " at x " << x;
            ++checked;
        }
        EXPECT_GE (checked, 20) << c.picture;
    }

    // Off, the module's body dims, curve included.
    const juce::Rectangle<int> band (25, 54, card->getWidth() - 50, 32);
    setFilter (BP, 0.5f, 0.0f, 0.0f, 0.0f);
    const float lit = peakBrightness (snapshot(), band);
    stem->setModuleEnabled (RackModuleType::AnalogFilter, false);
    const float dimmed = peakBrightness (snapshot(), band);
    EXPECT_GT (lit, 200.0f) << "a near-white line";
    EXPECT_LT (dimmed, lit * 0.8f);
}

TEST_F (FilterCurveCard, AZeroWidthAreaStillDrawsTheWellAndLabels)
{
    setFilter (LP, 0.5f, 1.0f, 0.0f, 0.0f);
    for (const float width : { 0.0f, -20.0f })
    {
        velun::TrackReadout track;
        face.readTrack (face.getSelectedTrack(), track);
        const auto image = themetest::render (200, 100, juce::Colour (0xff808080), 1.0f, [&] (juce::Graphics& g)
        {
            card->paintFilterOledCurve (g, { 16.0f, 48.0f, width, 44.0f }, track, 1.0f);
        });
        // The well and "20 Hz" at x 16 and to its right (the "20 kHz" box, right-aligned to the
        // collapsed plot, lands left of it); the curve, a resonant peak, folds onto the well's
        // left edge: nothing above the labels left of the well, nothing far right of it.
        EXPECT_GT (themetest::countColours (image, { 16, 44, 50, 50 }), 2u) << "width " << width;
        EXPECT_EQ (themetest::countColours (image, { 0, 40, 14, 34 }), 1u) << "width " << width;
        EXPECT_EQ (themetest::countColours (image, { 80, 0, 120, 100 }), 1u) << "width " << width;
    }
}

using editorrig::RepaintCounter;

TEST (FilterCurvePoll, TheEditorRepaintsTheFilterCardWhileAnLfoOfTheTrackRuns)
{
    editorrig::OpenEditor rig (false, true);
    ASSERT_NE (rig.editor, nullptr);
    const auto stem = rig.processor.getStemAt (rig.session().getSelectedStemIndex());
    ASSERT_NE (stem, nullptr);
    for (int id = 0; id < numTrackModIds; ++id)
        stem->lfos[id].enabled.store (false);

    auto* card = rig.editor->getRackPanel().getCanvas().findCard (RackModuleType::AnalogFilter);
    ASSERT_NE (card, nullptr);
    ASSERT_TRUE (card->isVisible());
    for (int i = 0; i < 3; ++i)
        rig.tick();   // the first ticks lay out what changed since the window opened

    int repaints = 0;
    card->setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0;   // installing it repaints once
    rig.tick();
    EXPECT_EQ (repaints, 0) << "nothing moves: the card is left alone";

    // The cutoff's LFO runs: its offset, which the audio thread moves every block, moves the
    // curve, so every tick repaints the card.
    auto& lfo = stem->lfos[toIndex (TrackModId::FilterCutoff)];
    lfo.enabled.store (true);
    for (const auto offset : { 0.1f, 0.2f })
    {
        lfo.lastOffset.store (offset);
        const auto before = repaints;
        rig.tick();
        EXPECT_GT (repaints, before) << "offset " << offset;
    }

    // The offset holds still (the transport stopped): the curve does not move, nor does the card.
    const auto still = repaints;
    rig.tick();
    EXPECT_EQ (repaints, still);
    card->setCachedComponentImage (nullptr);
}
