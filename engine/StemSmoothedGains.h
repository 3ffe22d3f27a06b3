#pragma once
// The track's input gain and volume as linear factors gliding per sample toward the
// block's targets (0.2 % and 0.15 % a sample), so a fast LFO or a jump never clicks.
// Both sources read them: the grain voices take the input gain, dry track and grains
// the volume. Audio thread only.

#include "engine/StemDefaults.h"

namespace velun
{

struct StemSmoothedGains
{
    float smoothedInputGain = 1.0f;
    float smoothedVolume = stemDefaults::volume;
};

} // namespace velun
