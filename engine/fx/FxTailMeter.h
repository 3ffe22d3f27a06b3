#pragma once
// The FX rack's tail measure: the weighted magnitudes of its wet signals, each taken after a
// 10 Hz DC blocker. A constant offset (Noir's drive bias on silence) therefore never counts as
// sound, and a stopped stem whose rack only holds DC falls silent.
#include <array>
#include <cmath>

namespace velun
{
class FxTailMeter
{
public:
    static constexpr int numSignals = 32;

    void prepare (double sampleRate) noexcept
    {
        pole = (float) std::exp (-2.0 * 3.14159265358979323846 * 10.0 / sampleRate);
        reset();
    }

    void reset() noexcept
    {
        lastIn.fill (0.0f);
        blocked.fill (0.0f);
    }

    /** DC-blocks every signal and returns the sum of weight x |blocked signal|. */
    float measure (const std::array<float, numSignals>& signals, const std::array<float, numSignals>& weights) noexcept
    {
        float sum = 0.0f;
        for (int k = 0; k < numSignals; ++k)
        {
            blocked[(size_t) k] = blocked[(size_t) k] * pole + (signals[(size_t) k] - lastIn[(size_t) k]);
            lastIn[(size_t) k] = signals[(size_t) k];
            sum += weights[(size_t) k] * std::abs (blocked[(size_t) k]);
        }
        return sum;
    }

    /** The DC-free value of a signal after the last measure. */
    float blockedValue (int index) const noexcept { return blocked[(size_t) index]; }

private:
    float pole = 0.0f;
    std::array<float, numSignals> lastIn {}, blocked {};
};
} // namespace velun
