#pragma once
// A fresh HOME for one test, under the test process's own, so that everything found from HOME (the
// Music folder, ~/.config) resolves to a temporary folder on every call. A plain file can stand
// where a folder must be (~/Music, ~/.config): the way a test makes a folder that cannot be
// written, since tests may run as root, whom read-only folders do not stop.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport
{
class ScopedHome
{
public:
    ScopedHome()
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("sorvane-home", "", false))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previousHome = old;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

    /** A plain file at `relative` in the home (in place of whatever was there), its folders made. */
    bool makeFileAt (const juce::String& relative) const
    {
        const auto file = folder.getChildFile (relative);
        file.deleteRecursively();
        return file.getParentDirectory().createDirectory() && file.replaceWithText ("not a folder");
    }

private:
    juce::File folder;
    std::optional<std::string> previousHome;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};
} // namespace testsupport
