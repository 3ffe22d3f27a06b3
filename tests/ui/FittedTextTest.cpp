// Texts the window shows in small boxes, measured in the real font against the real box: the
// BPM pill's tempo, the GAIN knob's value and the collapsed cards' summaries fit whole, keep
// their numbers, and keep the full form wherever it fits. Pictures go to build/screenshots.
#include "EditorRig.h"

#include "engine/TrackModId.h"
#include "processor/SessionFace.h"
#include "ui/FittedText.h"
#include "ui/ThemePalette.h"
#include "ui/TopBarComponent.h"
#include "ui/rack/CollapsedSummary.h"
#include "ui/rack/ControlCardsPanel.h"
#include "ui/rack/RackModuleCard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using velun::RackModuleType;

struct FittedTexts : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (rig.editor, nullptr);
        rig.editor->setSize (1160, 860); // the default window: the rack in two columns
        rig.tick();
    }

    velun::SessionFace& session() { return rig.session(); }
    std::shared_ptr<velun::StemSlot> stem() { return rig.processor.getStemAt (session().getSelectedStemIndex()); }

    editorrig::OpenEditor rig { false, true };
};
} // namespace

TEST_F (FittedTexts, TheBpmPillShowsEveryTempoWholeInItsBox)
{
    constexpr float box = 45.0f; // the pill's text box, right of its note icon
    struct Case
    {
        float bpm;
        const char* number; // what must be seen of the tempo
        bool unit;          // " BPM" still fits
    };
    const Case cases[] {
        { 120.0f, "120", true },  { 120.05f, "120", true }, { 300.0f, "300", true }, { 10.1f, "10.1", false },
        { 99.9f, "99.9", false },  { 111.1f, "111.1", false }, { 188.8f, "188.8", false }, { 299.9f, "299.9", false },
    };

    for (const auto bold : { false, true })
    {
        const auto font = velun::theme::makeFont (9.6f, bold, 0.04f);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.bpm << (bold ? " bold" : ""));
            const auto text = velun::fitBpmPillText (c.bpm, velun::theme::makeFont (9.6f, true, 0.04f), box);
            EXPECT_TRUE (text.startsWith (c.number)) << text;
            EXPECT_LE (font.getStringWidthFloat (text), box) << text;
            if (c.unit)
                EXPECT_EQ (text, juce::String (c.number) + " BPM") << "the full form where it fits";
        }
    }

    // What a musician sees at a decimal tempo.
    rig.processor.effectiveBpm = 111.1f;
    auto& bar = rig.editor->getTopBar();
    const auto pill = bar.getLayout().bpm().expanded (60.0f, 0.0f).toNearestInt();
    editorrig::saveScreenshot (bar.createComponentSnapshot (pill, true, 1.0f), "top-bar-bpm-111.1");
}

TEST_F (FittedTexts, GainKeepsItsUnitAboveTenDecibels)
{
    auto* pitch = rig.editor->getRackPanel().getCanvas().findCard (RackModuleType::PitchMix);
    ASSERT_NE (pitch, nullptr);
    const velun::ControlCardsPanel::RackModuleCard::ControlWidget* gain = nullptr;
    for (const auto& w : pitch->getWidgets())
        if (w.label == "GAIN")
            gain = &w;
    ASSERT_NE (gain, nullptr);
    const auto box = gain->valueArea.getWidth();

    struct Case
    {
        float db;
        const char* shown; // empty: any form that fits, with its unit
    };
    const Case cases[] {
        { 0.0f, "0.0dB" }, { 5.3f, "+5.3dB" }, { -9.9f, "-9.9dB" }, { 12.5f, "" }, { 24.0f, "+24dB" },
        { 14.222f, "" }, { -14.222f, "" }, { 23.999f, "" }, { -18.24f, "" }, { -24.0f, "-24dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        stem()->inputGainDb.store (c.db);
        velun::TrackReadout track;
        session().readTrack (session().getSelectedTrack(), track);
        const auto text = velun::formatControlValue (*gain, track, 120.0f);
        EXPECT_TRUE (text.endsWith ("dB")) << text;
        if (juce::String (c.shown).isNotEmpty())
            EXPECT_EQ (text, c.shown);
        for (const auto dragging : { false, true })
            EXPECT_LE (velun::knobValueFont (dragging).getStringWidthFloat (text), box) << text;
        EXPECT_LE (std::abs (text.upToFirstOccurrenceOf ("dB", false, false).getFloatValue() - c.db), 0.5f) << text;
    }

    stem()->inputGainDb.store (14.222f);
    pitch->repaint();
    editorrig::saveScreenshot (pitch->createComponentSnapshot (pitch->getLocalBounds(), true, 1.0f), "pitch-card-gain-above-10dB");
}

TEST_F (FittedTexts, CollapsedSummariesFitTheDefaultTwoColumnLayout)
{
    // The widest each summary gets.
    auto& s = *stem();
    s.grainAmount.store (1.0f);
    s.scatter.store (1.0f);
    s.trackDryWet.store (1.0f);
    s.targetKey.store (1);
    s.autoPan.store (1.0f);
    s.stereoSpread.store (1.0f);
    s.adsrTarget.store (1);
    s.trackSustain.store (1.0f);
    s.noiseType.store (3);
    s.noiseLevel.store (1.0f);
    s.noiseBypassFx.store (true);
    s.filterCutoff.store (0.73f);

    session().editRackLayout (session().getSelectedStemIndex(), [] (std::vector<velun::RackModuleEntry>& layout)
    {
        for (auto& entry : layout)
            entry.collapsed = true;
    });
    rig.editor->syncAllPanels();
    rig.tick();
    velun::TrackReadout track;
    session().readTrack (session().getSelectedTrack(), track);

    auto& canvas = rig.editor->getRackPanel().getCanvas();
    std::set<int> columns;
    int fullForms = 0;
    for (const auto type : { RackModuleType::GrainEngine, RackModuleType::PitchMix, RackModuleType::CreativeFx,
                             RackModuleType::AnalogFilter, RackModuleType::Movement, RackModuleType::AdsrEnvelope,
                             RackModuleType::CreativeNoise })
    {
        auto* card = canvas.findCard (type);
        ASSERT_NE (card, nullptr);
        ASSERT_TRUE (card->isCollapsed());
        columns.insert (card->getX());

        const auto width = (float) card->getWidth();
        const auto text = velun::fitCollapsedSummary (track, type, width);
        const auto full = velun::getCollapsedSummary (track, type);
        SCOPED_TRACE (full.toStdString());
        EXPECT_LE (velun::getCollapsedSummaryFont().getStringWidthFloat (text), velun::getCollapsedSummaryArea (width).getWidth())
            << text << " in a card " << width << " wide";
        fullForms += text == full ? 1 : 0;

        // every number of the full summary is still there
        juce::StringArray numbers;
        numbers.addTokens (full.retainCharacters ("0123456789./ "), " ", {});
        numbers.removeEmptyStrings();
        for (const auto& n : numbers)
            EXPECT_TRUE (text.contains (n)) << text << " lost " << n;
    }
    EXPECT_GE (columns.size(), 2u) << "the default window lays the rack out in two columns";
    EXPECT_GE (fullForms, 1) << "the full form stays where it fits";

    auto& panel = rig.editor->getRackPanel();
    editorrig::saveScreenshot (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "rack-collapsed-summaries");
}
