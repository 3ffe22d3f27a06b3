#pragma once
// One copy of the app at a time for one settings file. Each copy keeps its session in the
// settings when it quits: two copies under one user would each write over what the other kept.
// So the first copy claims the settings file, and a second launch asks it to bring its window
// to the front, then ends without touching the settings.
//
// The claim is a listening socket in Linux's abstract namespace, named after the user and the
// settings file: binding it is the lock (only one process can hold the name), the system frees
// it whenever the process ends, even killed, and it leaves no file behind (it works with a
// settings folder that cannot be written). The same socket is the channel a second launch
// knocks on. JUCE's own single-instance support locks one name for every user and HOME, and on
// Linux a second launch there ends without a word.

#include <juce_core/juce_core.h>

#include <functional>

namespace velun
{

class RunningCopy
{
public:
    /** `settingsFile`: the file this copy keeps its session in. Touches nothing yet. */
    explicit RunningCopy (const juce::File& settingsFile);
    ~RunningCopy();

    enum class Claim
    {
        thisCopyRuns,            // no other copy: this one holds the settings from now on
        otherCopyCameToFront,    // another copy runs and brought its window to the front
        otherCopyDoesNotAnswer,  // another copy runs but did not answer within the wait
    };

    /** Claims the settings file, or knocks on the copy that has it. A copy that is quitting
        still holds it until its settings are written and it ends: the claim waits for that,
        as for an answer, at most `waitMs`. Message thread, before the window is made. */
    Claim claim (int waitMs = 5000);

    /** Called on the message thread each time another launch knocks, once this copy runs. */
    std::function<void()> onAnotherLaunch;

    /** The socket's name (after its leading zero byte): the user and the settings file. */
    static juce::String makeName (const juce::File& settingsFile);

private:
    enum class Knock { cameToFront, noAnswerYet, holderGone, heldByAnotherUser };

    bool tryToListen();
    Knock knock (int waitMs);
    void answerKnocks();

    juce::String name;
    int listening = -1;

    JUCE_DECLARE_NON_COPYABLE (RunningCopy)
};

} // namespace velun
