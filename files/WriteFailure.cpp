/*
 * Turns an errno value into the system's text and joins a WriteFailure's parts into one message;
 * the caller words the path, so failure.where is not read here.
 */
#include "files/WriteFailure.h"

#include <cstring>

namespace velun
{
juce::String describeSystemError (int errorNumber)
{
    if (errorNumber == 0)
        return "Unknown error";
    // the GNU strerror_r returns its text, which need not be the buffer
    char buffer[256] = {};
    const char* text = ::strerror_r (errorNumber, buffer, sizeof (buffer));
    return juce::String (juce::CharPointer_UTF8 (text != nullptr ? text : buffer));
}

juce::String describeWriteFailure (const WriteFailure& failure, const juce::String& where)
{
    auto why = failure.why.trim();
    // "Not a directory" gains its full stop here; a reason already ending in one keeps it.
    if (! why.endsWithChar ('.'))
        why << ".";
    auto message = failure.what + " could not be written to " + where + ": " + why;
    if (failure.meaning.isNotEmpty())
        message << " " << failure.meaning;
    return message;
}
} // namespace velun
