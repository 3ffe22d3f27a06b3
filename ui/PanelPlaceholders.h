#pragma once
// Stand-ins for the window's panels that are not built yet: each is an empty component with the
// members and callbacks the editor already drives, so the editor's layout, polling and routing
// work today and a real panel replaces its stand-in by taking its name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/StemListPanel.h"
#include "ui/WaveformCanvas.h"
#include "ui/rack/RackModuleCard.h"   // the module rack: ControlCardsPanel and its cards
#include "ui/UpdateModalOverlay.h"

namespace velun
{

class SessionFace;

/** Transport, tempo, snapshots, MIDI and settings along the top of the window. */
class TopBarComponent : public juce::Component
{
public:
    explicit TopBarComponent (SessionFace&) {}

    bool stateDirty = false;        // unsaved-changes mark
    int saveFlashCountdown = 0;     // ticks the save tick stays lit
    int lastMidiActivity = 0;       // the engine's activity count at the last tick
    int midiActivityCountdown = 0;  // ticks the MIDI light stays lit

    std::function<void (juce::Rectangle<int>)> onSettingsMenuRequested, onSaveMenuRequested,
        onSessionMenuRequested, onMidiMenuRequested, onTempoMenuRequested;
    std::function<void()> onPreviousSessionRequested, onNextSessionRequested, onMapModeChanged,
        onRawBypassChanged;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};

} // namespace velun
