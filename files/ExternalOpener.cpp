#include "files/ExternalOpener.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace velun
{
bool ExternalOpener::launchChildProcess (const juce::StringArray& command)
{
    // The children are kept until they end so that each is reaped (isRunning waits for it)
    // instead of lingering as a zombie of the host.
    static std::mutex mutex;
    static std::vector<std::unique_ptr<juce::ChildProcess>> children;

    const std::lock_guard<std::mutex> guard (mutex);
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (const auto& c) { return ! c->isRunning(); }),
                    children.end());

    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (command, 0))
        return false;
    children.push_back (std::move (child));
    return true;
}

ExternalOpener::ExternalOpener (Launcher l) : launcher (std::move (l)) {}

void ExternalOpener::setLauncher (Launcher newLauncher)
{
    const juce::ScopedLock sl (lock);
    launcher = std::move (newLauncher);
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

bool ExternalOpener::openWebPage (const juce::String& url) const
{
    if (! isOpenableWebAddress (url))
        return false;
    const juce::ScopedLock sl (lock);
    return launcher != nullptr && launcher ({ "xdg-open", url });
}

bool ExternalOpener::showInFolder (const juce::File& file) const
{
    if (! file.existsAsFile())
        return false;
    const juce::ScopedLock sl (lock);
    return launcher != nullptr && launcher ({ "xdg-open", file.getParentDirectory().getFullPathName() });
}

bool ExternalOpener::openFolder (const juce::File& folder) const
{
    if (! folder.isDirectory())
        return false;
    const juce::ScopedLock sl (lock);
    return launcher != nullptr && launcher ({ "xdg-open", folder.getFullPathName() });
}
} // namespace velun
