#pragma once
// The movement state a track keeps between blocks: the scan head's Pendulum direction,
// the auto-pan phase and the countdown to the next Random-mode jump. The shown playhead
// itself lives on the stem (the window reads it); the per-sample steps stay in the renderer's
// source loop, which moves grains and dry track with the one head. Audio thread only,
// apart from the auto-pan phase the stem's constructor seeds.

namespace velun
{

struct StemScanHead
{
    float scanDirection = 1.0f;       // Pendulum direction of the scan head
    double autoPanPhase = 0.0;        // radians
    double randomJumpCountdown = 0.0; // samples to the next Random-mode jump
};

} // namespace velun
