// The dry-track player of a track: jumps. The per-sample steps (cubic reads, the equal-power
// crossfade, the five loop modes, edge fades and the dry ADSR envelope) are inline in the header.

#include "engine/DryTrackPlayer.h"
#include "engine/RackModule.h"
#include "engine/fx/FxFastTrig.h"

#include <algorithm>
#include <cmath>

namespace velun
{

using namespace stemrender;

void DryTrackPlayer::jumpRT (double normalisedPosition, const StemBlockState& b) noexcept
{
    dryPrevReadPos = dryReadPos;
    dryReadPos = clampPosition (normalisedPosition * b.positionScale, b.startSample, b.endSample);
    dryCrossfade = 0.0f;
}

} // namespace velun
