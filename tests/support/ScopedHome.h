#pragma once
// A fresh HOME for one test, under the test process's own, where a plain file can stand where a
// folder must be (~/Music, ~/.config): the way a test makes a folder that cannot be written,
// since tests may run as root, whom read-only folders do not stop.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testsupport
{
struct ScopedHome
{
    ScopedHome()
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          home (juce::File (previous).getNonexistentChildFile ("sorvane-home", "", false))
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    /** A plain file at `relative` in the home (in place of whatever was there), its folders made. */
    bool makeFileAt (const juce::String& relative) const
    {
        const auto file = home.getChildFile (relative);
        file.deleteRecursively();
        return file.getParentDirectory().createDirectory() && file.replaceWithText ("not a folder");
    }

    juce::String previous;
    juce::File home;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};
} // namespace testsupport
