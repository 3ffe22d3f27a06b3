#pragma once

namespace velun
{

// Stored in the track's int field `filterMode`; callers clamp it into 0..2 before casting.
enum class FilterMode : int
{
    LP = 0,
    HP = 1,
    BP = 2
};

// Stereo analog-style state-variable filter with a soft-clipping drive stage, run in place on
// a track's wet bus once per block. Topology-preserving (trapezoidal) SVF, so cutoff can move
// per block without zipper blow-ups.
class MultiModeSVF
{
public:
    // Message thread (or audio thread while the track is being re-prepared): takes the host
    // rate and clears the integrator states. The smoothed cutoff keeps its glide position.
    void prepare (double newSampleRate) noexcept;

    // Audio thread: clears the integrator states only.
    void reset() noexcept;

    // Audio thread. cutoff, resonance and drive are normalised 0..1 (clamped here; non-finite
    // values fall back to the track defaults 1, 0, 0). Nothing at all happens, not even the
    // cutoff glide, when disabled or when the settings would make the filter transparent.
    void processStereo (float* left, float* right, int numSamples, bool enabled,
                        FilterMode mode, float cutoff, float resonance, float drive) noexcept;

    // Shared with the filter card's curve display so both draw the same laws.
    static float cutoffHzForNormalised (float normalisedCutoff, double sampleRate) noexcept;
    static float dampingForResonance (float resonance) noexcept;

    double sampleRate = 48000.0;
    float smoothedCutoff = 1.0f; // normalised, glides 18 % per block toward the target

private:
    // Integrator states per channel (0 left, 1 right).
    float ic1eq[2] = { 0.0f, 0.0f };
    float ic2eq[2] = { 0.0f, 0.0f };
};

} // namespace velun
