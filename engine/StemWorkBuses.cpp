// A track's scratch buses.

#include "engine/StemWorkBuses.h"

namespace velun
{

void StemWorkBuses::prepare (int size)
{
    for (auto& bus : workBuffers)
    {
        // setSize leaves a matching bus alone and otherwise reallocates only to grow
        // (its storage is rounded up to 4 samples a channel); it throws std::bad_alloc.
        bus.setSize (2, size, false, true, true);
        bus.clear();
    }
}

} // namespace velun
