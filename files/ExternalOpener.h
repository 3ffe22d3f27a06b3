#pragma once
// Opening web pages and folders in the desktop's own applications, without a shell.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace velun
{
/** A folder or page that did not open, and why. */
struct FailedOpen
{
    juce::String what;   // "The folder", "The web page": the kind of thing at `address`
    juce::String why;    // one sentence
    juce::String address; // the folder's path or the page's URL, as handed to xdg-open
};

/** Hands web pages and folders to `xdg-open` as an argument list. JUCE's own helpers run
    `sh -c` with the address quoted but not escaped, which would let an address from a
    manifest run commands; here nothing ever passes through a shell.

    An open that could not start, or whose `xdg-open` ended with an error, is kept as a
    FailedOpen until the window takes it (takeFailures): the child is never waited for, its
    end is looked at when the window polls. The window then says why. */
class ExternalOpener
{
public:
    /** Starts a program from its argument list (the program first); false when it didn't start. */
    using Launcher = std::function<bool (const juce::StringArray& command)>;

    /** Starts the command as a child process with its output discarded; false, without
        forking, when the program is not on the PATH. A child that later ends with an error
        becomes a FailedOpen. */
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

    /** The program found on the PATH for `name` (executable); none when there is none. */
    static juce::File findProgram (const juce::String& name);

    /** Whether some open of this opener failed, or a child of it is still to be looked at
        (lock-free, for a window's poll). */
    bool mayHaveFailures() const noexcept;
    /** This opener's opens that failed since the last call, oldest first. Looks, without
        waiting, at children that ended meanwhile. */
    std::vector<FailedOpen> takeFailures() const;

    /** Where an opener's failures wait; children still running hold it weakly. */
    struct FailureList;

private:
    bool launch (const juce::String& what, const juce::String& target) const;

    Launcher launcher;
    mutable juce::CriticalSection lock;
    std::shared_ptr<FailureList> failures;
};
} // namespace velun
