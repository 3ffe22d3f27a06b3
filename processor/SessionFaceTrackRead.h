#pragma once
// How the session face copies a track into the window's readout. Session side only: the window
// gets the readout from SessionFace::readTrack; tests that build a track without a session use
// this directly.

#include "processor/SessionFaceReadouts.h"

namespace velun
{

class StemSlot;

/** Copies `stem`'s parameters, LFOs, effect slots and detected key into `out`. */
void readTrackInto (const StemSlot& stem, TrackReadout& out);

} // namespace velun
