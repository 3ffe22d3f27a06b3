// The standalone app's entry: JUCE's standalone client calls this for the application object
// (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP). Built into the app only, never into the plug-in.
#include "standalone/StandaloneApp.h"

JUCE_CREATE_APPLICATION_DEFINE (velun::StandaloneApp)
