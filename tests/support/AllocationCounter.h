#pragma once
// Counts heap allocations made by the calling thread while a guard is alive (the test executable
// replaces the global operator new).

#include <cstdint>

namespace testalloc
{
struct ScopedAllocationCounter
{
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::int64_t count() const;
};
} // namespace testalloc
