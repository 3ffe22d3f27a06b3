#pragma once
// Values a stem's render fixes once per block, before its sample loop: the modulated
// parameters, the region in file samples and the constants of the dry track and the grain
// engine. Written at the start of each block and read by every stage of the chain, so the
// stages agree on one set of values. Audio thread only.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

#include "engine/CubicStereoReader.h"
#include "engine/StemRenderMath.h"
#include "engine/TrackModId.h"

namespace velun
{

struct StemBlockState
{
    std::array<float, numTrackModIds> eff {};
    int numFrames = 0;             // N of the decoded audio
    double positionScale = 0.0;    // N - 4: maps file samples to normalised positions
    double regionStartNorm = 0.0;
    double regionEndNorm = 1.0;    // effective end, at least start + 0.015
    double regionWidth = 1.0;
    double startSample = 2.0;
    double endSample = 10.0;
    double regionLength = 8.0;
    CubicStereoReader reader;      // the decoded audio, fixed for the block
    const juce::AudioBuffer<float>* source = nullptr; // the same audio, for the plain reads
    double hostSampleRate = 48000.0;
    double fileSampleRate = 48000.0;
    bool plainReads = false;       // tests only: reads through the plain per-channel formula
    bool audible = false;
    bool grainOn = false;
    bool pitchOn = false;
    bool movementOn = false;
    bool envelopeOn = false;
    bool filterOn = false;
    bool noiseOn = false;
    bool fxOn = false;
    double pitchSemitones = 0.0;
    double playhead = 0.0;         // normalised scan head, carried from stage to stage
    float dryWetTarget = 0.0f;
    double attack0 = 0.002;        // dry attack before it is fitted to the region, s
    // Dry track constants
    int loopMode = 1;              // effective LoopMode (Freeze runs Forward without grains)
    double dryIncrement = 1.0;     // file samples per output sample, negative in Reverse
    double dryAttack = 0.002;      // seconds, fitted to the region
    double dryDecay = 0.025;
    double drySustain = 1.0;
    double dryLoopRelease = 0.0;   // seconds; 0 = no fade ahead of the loop end
    float dryReleaseCoeff = 0.0f;
    float dryLevelCoeff = 0.0f;
    float dryGateCoeff = 0.0f;
    double edgeFade = 0.0;         // samples faded at the region edges
    float crossfadeStep = 0.0f;
    float dryMakeup = 1.0f;
    bool dryDrives = true;         // the shown playhead follows the dry track
    bool dryIntoWet = false;       // grain engine off: the dry track also feeds the wet bus
    // Grain engine constants
    int targetVoices = 0;
    double spawnInterval = 0.0;    // samples
    double grainGap = 0.0;         // samples
    float grainSustainLevel = 1.0f;
    double grainAttackSamples = 0.0;
    float grainReleaseCoeff = 0.0f;
    float grainScale = 1.0f;
    float jitter = 0.0f;

    /** The modulated value of one parameter for this block (normalised). */
    float mod (TrackModId id) const noexcept { return eff[(size_t) toIndex (id)]; }
};

/** One channel of `audio` at a fractional position through the Catmull-Rom formula, clamped
    so the four points stay inside the file. */
inline float readCubicPlain (const juce::AudioBuffer<float>& audio, int channel, double position) noexcept
{
    const int n = audio.getNumSamples();
    const double p = stemrender::clampPosition (position, 1.0, (double) n - 3.0);
    const int j = (int) p;
    const float t = (float) (p - (double) j);
    return CubicStereoReader::interpolate (audio.getReadPointer (channel) + j, t);
}

/** Both channels, one read each; a mono file gives the same sample twice. */
inline void readStereoCubicPlain (const juce::AudioBuffer<float>& audio, double position, float& left, float& right) noexcept
{
    left = readCubicPlain (audio, 0, position);
    right = audio.getNumChannels() > 1 ? readCubicPlain (audio, 1, position) : left;
}

} // namespace velun
