#pragma once
// The block context the rack tests hand to ModularFXRack::processStereo, built from the few
// values they vary, so that each call names only those.
#include "engine/BlockContext.h"

namespace velun::fxtest
{
/** The processor's block context as the rack tests hand it over: n frames at `bpm`, beat position
    ppq of the first frame (negative: no host position), transport running or not, tuning A4 in Hz. */
inline BlockContext rackBlock (int n, float bpm = 120.0f, double ppq = -1.0, bool playing = true,
                               float tuningHz = 440.0f)
{
    BlockContext block;
    block.numSamples = n;
    block.bpm = bpm;
    block.ppq = ppq >= 0.0 ? ppq : noBeatPosition;
    block.playing = playing;
    block.tuningHz = tuningHz;
    return block;
}
} // namespace velun::fxtest
