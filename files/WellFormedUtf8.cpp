#include "files/WellFormedUtf8.h"

namespace velun
{
bool isWellFormedUtf8 (const char* bytes, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    const auto continuation = [] (unsigned char b) { return (b & 0xC0) == 0x80; };

    for (size_t i = 0; i < length && s[i] != 0;)
    {
        const unsigned char lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The range the second byte must fall in is what rules out the overlong forms (E0, F0)
        // and code points past U+10FFFF (F4); C0, C1 and F5 on can only start overlong or
        // too-large sequences.
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false;

        if (length - i <= extra || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if (! continuation (s[i + k]))
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace velun
