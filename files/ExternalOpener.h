#pragma once
// Opening web pages and folders in the desktop's own applications, without a shell.

#include <juce_core/juce_core.h>

#include <functional>

namespace velun
{
/** Hands web pages and folders to `xdg-open` as an argument list. JUCE's own helpers run
    `sh -c` with the address quoted but not escaped, which would let an address from a
    manifest run commands; here nothing ever passes through a shell. */
class ExternalOpener
{
public:
    /** Starts a program from its argument list (the program first); false when it didn't start. */
    using Launcher = std::function<bool (const juce::StringArray& command)>;

    /** Starts the command as a child process with its output discarded. */
    static bool launchChildProcess (const juce::StringArray& command);

    explicit ExternalOpener (Launcher launcher = launchChildProcess);

    /** Opens an http or https address in the default browser; anything else is refused (false). */
    bool openWebPage (const juce::String& url) const;

    /** Shows the folder that holds `file`; false when the file is missing. */
    bool showInFolder (const juce::File& file) const;

    /** Opens the folder itself in the file manager; false when it is not an existing folder. */
    bool openFolder (const juce::File& folder) const;

    void setLauncher (Launcher newLauncher);

    /** True for an http(s) address with a host and no spaces or control characters. */
    static bool isOpenableWebAddress (const juce::String& url);

private:
    Launcher launcher;
    mutable juce::CriticalSection lock;
};
} // namespace velun
