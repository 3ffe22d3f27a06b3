#pragma once
// The rack's one reverb: four input all-passes, then eight modulated lines mixed by a
// Walsh-Hadamard matrix. Its level is the "Blossom" effect; other effects send into it.
#include "engine/fx/FxDelayLine.h"
#include "engine/Float4.h"

#include <array>

namespace velun
{
class SharedReverb
{
public:
    static constexpr int numLines = 8;

    /** Message thread: sizes the lines for the rate and clears everything. */
    void prepare (double sampleRate);

    /** Clears lines (in O(1), see FxDelayLine) and filter states; write positions keep their values. */
    void reset() noexcept;

    bool isPrepared() const noexcept { return lines[0].isAllocated(); }

    /** One sample. sendLevel scales the feedback matrix. Writes the stereo output and returns
        the energy of the sample (sum of the magnitudes of the eight written values). */
    float processSample (float inL, float inR, float sendLevel, float& outL, float& outR) noexcept;

    /** The same as processSample for each of n samples. written receives each sample's eight
        written values (sample k's at written[k * writtenStride], writtenStride at least numLines). */
    void processBlock (const float* inL, const float* inR, const float* sendLevel, float* outL, float* outR,
                       float* written, int writtenStride, int n) noexcept;

    int getBaseLength (int line) const noexcept { return baseLength[(size_t) line]; }
    double getModulationDepth() const noexcept { return modDepth; }
    int getLineLength (int line) const noexcept { return lines[(size_t) line].length(); }
    int getDiffuserLength (int index) const noexcept { return diffusers[(size_t) index].length(); }

    /** The value last written into each line (read by the rack's tail measure). */
    std::array<float, numLines> written {};

private:
    // Samples run at once by processBlock: below the shortest diffuser and below every line's
    // shortest modulated delay, so a run's taps can all be read before the run writes.
    static constexpr int maxRun = 64;
    int runLimit = maxRun;

    void processRun (const float* inL, const float* inR, const float* sendLevel, float* outL, float* outR,
                     float* written, int writtenStride, int n) noexcept;
    void skipSilentSample() noexcept;
    void skipSilentSamples (int n) noexcept; // n times skipSilentSample

    void advanceModulation() noexcept;
    /** One sample's dampers, DC blockers and feedback matrix: t holds the taps and receives the
        filtered values; the eight values to write go to writtenOut. */
    void filterAndMix (float* t, float dl, float dr, float sendLevel, float* writtenOut) noexcept;

    /** The four modulation offsets of a run of n samples (see the definition): lines j and j + 4
        take offsets[j % 4] with opposite signs. */
    void modulationRun (double (*offsets)[maxRun], int n) noexcept;
    /** Line j's taps for n samples from its offsets, one after another in out. */
    void readTaps (int line, const double* offset, float* out, int n) const noexcept;
    /** filterAndMix over a run: taps and lineWritten line after line (maxRun apart), writtenOut
        sample after sample. */
    void filterAndMixRun (const float* taps, const float* dl, const float* dr, const float* sendLevel,
                          float* outL, float* outR, float* writtenOut, int writtenStride, float* lineWritten,
                          int n) noexcept;

    double rate = 48000.0;
    std::array<FxDelayLine, 4> diffusers; // left 479, left 823, right 521, right 887 (at 48 kHz)
    std::array<FxDelayLine, numLines> lines;
    std::array<int, numLines> baseLength {};
    std::array<float, numLines> dampState {}, dcIn {}, dcOut {};
    double modPhase = 0.0;
    double modPhaseStep = 0.34 / 48000.0;
    double modDepth = 10.5;
    float dampCoeff = 0.0f; // one-pole at 4200 Hz
    float dcR = 0.0f;       // DC blocker pole at 90 Hz
    bool silent = true;     // every line and state is zero (nothing non-zero entered since reset)
};
} // namespace velun
