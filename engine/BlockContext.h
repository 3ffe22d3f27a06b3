#pragma once
// What every stem's render needs to know about the current block: its length and the
// session-wide state the processor samples once per host block (transport, solo, tuning,
// global key, tempo, beat position, raw bypass). Built by the processor on the audio thread
// and handed down by const reference, so the stages read one set of values instead of a long
// list of arguments. Plain values only: nothing here is shared with another thread.

#include <limits>

namespace velun
{

/** The beat position of a block that has none: tempo-synced effects then run on by themselves. */
constexpr double noBeatPosition = std::numeric_limits<double>::quiet_NaN();

struct BlockContext
{
    int numSamples = 0;        // frames in this block (at most the prepared block size)
    bool playing = false;      // transport or preview running
    bool anySoloed = false;    // some stem of the session is soloed
    float tuningHz = 440.0f;   // master tuning, A4 in Hz
    int globalKey = 0;         // 0 = C .. 11 = B
    bool globalMinor = false;
    float bpm = 120.0f;        // effective tempo, within the session's range: synced rates and lengths
    double ppq = 0.0;          // beat position of the block's first sample; negative during a
                               // count-in; noBeatPosition (not finite) when there is none
    bool rawBypass = false;    // every module off: the dry file as it is
    double positionBpm = 0.0;  // how fast ppq moves through the block, in beats per minute: a host's
                               // pace may lie outside the tempo range; 0 (or not finite): at bpm
};

} // namespace velun
