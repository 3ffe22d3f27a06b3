#pragma once
// Stand-ins for the window's panels that are not built yet: each is an empty component with the
// members and callbacks the editor already drives, so the editor's layout, polling and routing
// work today and a real panel replaces its stand-in by taking its name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/StemListPanel.h"
#include "ui/TopBarComponent.h"
#include "ui/WaveformCanvas.h"
#include "ui/rack/RackModuleCard.h"   // the module rack: ControlCardsPanel and its cards

namespace velun
{

class SessionFace;

/** The update dialog: a hidden layer over the whole window. */
class UpdateModalOverlay : public juce::Component
{
public:
    explicit UpdateModalOverlay (SessionFace&) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateModalOverlay)
};

} // namespace velun
