#pragma once
// Halo Shimmer, then Sub Abyss, on the delay pair they share, as one stage of the rack: each
// sample of x is written into the pair before either reads it, and Sub Abyss reads as little as
// 2 samples behind the write, so neither can take a stretch on its own. The pair is written while
// either runs, and also while the rack rings and Halo Shimmer's amount is above 0.0001.
// Holds no state of its own: it points at the rack's pair and effects.
#include "engine/fx/FxDelayLine.h"
#include "engine/fx/FxRun.h"
#include "engine/fx/HaloShimmer.h"
#include "engine/fx/SubAbyss.h"

namespace velun
{
struct HaloSubStage
{
    StereoDelayPair& lines;
    HaloShimmer& halo;
    SubAbyss& sub;

    /** In place on x; Halo Shimmer's bank output goes to the run's wet pairs (0 where it did not
        run). Returns whether either effect ran or the rack rang (the pair may hold the stretch). */
    bool processRun (const FxRun& run) noexcept;

    /** Clears the pair, and resets each effect that ran on the stretch. */
    void resetAfter (const FxRun& run) noexcept;
};
} // namespace velun
