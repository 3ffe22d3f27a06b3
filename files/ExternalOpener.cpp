#include "files/ExternalOpener.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace velun
{
struct ExternalOpener::FailureList
{
    std::mutex mutex;
    std::vector<FailedOpen> failures;
    std::atomic<int> pending { 0 };   // untold failures plus children not yet looked at

    void add (FailedOpen failure)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        failures.push_back (std::move (failure));
        ++pending;
    }
};

namespace
{
constexpr const char* opener = "xdg-open";

/** What xdg-open's exit codes mean (its manual page). */
juce::String describeOpenerExit (int code)
{
    switch (code)
    {
        case 1:   return "xdg-open could not use the address.";
        case 2:   return "It is not there.";
        case 3:   return "No application is set up to open it (a file manager or a web browser).";
        case 4:   return "The application that should open it failed.";
        case 255: return "xdg-open could not be run.";
        default:  return "xdg-open ended with error " + juce::String (code) + ".";
    }
}

/** The children started and not yet seen to end: one list for the process, kept until each
    ends so that it is reaped (isRunning waits for it) instead of lingering as a zombie of the
    host. A child may outlive the opener that started it; its failure then goes nowhere. */
struct OpenerChildren
{
    struct Child
    {
        std::unique_ptr<juce::ChildProcess> process;
        juce::String what, address;
        std::weak_ptr<ExternalOpener::FailureList> failures;
    };

    std::mutex mutex;
    std::vector<Child> running;

    /** Looks at every child without waiting and files the failures of those that ended badly. */
    void collectEnded()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (auto it = running.begin(); it != running.end();)
        {
            if (it->process->isRunning())
            {
                ++it;
                continue;
            }
            if (auto list = it->failures.lock())
            {
                --list->pending;
                if (const auto code = (int) it->process->getExitCode(); code != 0)
                    list->add ({ it->what, describeOpenerExit (code), it->address });
            }
            it = running.erase (it);
        }
    }

    static OpenerChildren& get()
    {
        static OpenerChildren children;
        return children;
    }
};

/** Set while an opener's launcher runs, so the real launcher can file its child under the
    opener and what it opens. */
struct OpeningNow
{
    juce::String what, address;
    std::weak_ptr<ExternalOpener::FailureList> failures;
};
thread_local OpeningNow openingNow;
} // namespace

juce::File ExternalOpener::findProgram (const juce::String& name)
{
    if (name.containsChar ('/'))
        return juce::File::isAbsolutePath (name) && ::access (name.toRawUTF8(), X_OK) == 0 ? juce::File (name) : juce::File();

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool ExternalOpener::launchChildProcess (const juce::StringArray& command)
{
    // A fork always "starts": without this look, a missing program would count as opened.
    if (command.isEmpty() || findProgram (command[0]) == juce::File())
        return false;

    auto& children = OpenerChildren::get();
    children.collectEnded();

    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (command, 0))
        return false;

    const std::lock_guard<std::mutex> guard (children.mutex);
    if (auto list = openingNow.failures.lock())
        ++list->pending;
    children.running.push_back ({ std::move (child), openingNow.what, openingNow.address, openingNow.failures });
    return true;
}

ExternalOpener::ExternalOpener (Launcher l)
    : launcher (std::move (l)), failures (std::make_shared<FailureList>())
{
}

void ExternalOpener::setLauncher (Launcher newLauncher)
{
    const juce::ScopedLock sl (lock);
    launcher = std::move (newLauncher);
}

bool ExternalOpener::mayHaveFailures() const noexcept
{
    return failures->pending.load() > 0;
}

std::vector<FailedOpen> ExternalOpener::takeFailures() const
{
    OpenerChildren::get().collectEnded();
    const std::lock_guard<std::mutex> guard (failures->mutex);
    std::vector<FailedOpen> taken;
    taken.swap (failures->failures);
    failures->pending -= (int) taken.size();
    return taken;
}

bool ExternalOpener::isOpenableWebAddress (const juce::String& url)
{
    if (! (url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://")))
        return false;
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    return juce::URL (url).getDomain().isNotEmpty();
}

bool ExternalOpener::launch (const juce::String& what, const juce::String& target) const
{
    bool started = false;
    {
        const juce::ScopedLock sl (lock);
        openingNow = { what, target, failures };
        started = launcher != nullptr && launcher ({ opener, target });
        openingNow = {};
    }
    if (! started)
        failures->add ({ what, findProgram (opener) == juce::File()
                                   ? juce::String ("xdg-open was not found: install the xdg-utils package.")
                                   : juce::String ("xdg-open could not be started."), target });
    return started;
}

bool ExternalOpener::openWebPage (const juce::String& url) const
{
    if (! isOpenableWebAddress (url))
        return false;
    return launch ("The web page", url);
}

bool ExternalOpener::showInFolder (const juce::File& file) const
{
    if (! file.existsAsFile())
        return false;
    const auto folder = file.getParentDirectory().getFullPathName();
    return launch ("The folder", folder);
}

bool ExternalOpener::openFolder (const juce::File& folder) const
{
    if (! folder.isDirectory())
        return false;
    return launch ("The folder", folder.getFullPathName());
}
} // namespace velun
