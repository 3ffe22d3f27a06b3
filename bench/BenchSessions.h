#pragma once
// The benchmark's sessions: the source files and the stem set-ups it times. Shared with the test
// that keeps the rendered output of these sessions bit for bit while the code is reshaped.

#include "engine/StemSlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace benchsessions
{
/** Writes source file `index` (0..3) into `folder`: a chord with some noise and a slow swell,
    something for grains and effects to chew on. */
inline juce::File writeSourceFile (const juce::File& folder, int index)
{
    const double rate = 48000.0;
    const int samples = (int) (rate * 12.0);
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random rng (index + 1);
    const double root = 110.0 * std::pow (2.0, index / 12.0);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double swell = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * t / 6.0);
        const double v = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * root * t)
                       + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * root * 1.5 * t)
                       + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * root * 2.0 * t);
        buffer.setSample (0, i, (float) (swell * v + 0.02 * (rng.nextFloat() - 0.5f)));
        buffer.setSample (1, i, (float) (swell * v * 0.9 + 0.02 * (rng.nextFloat() - 0.5f)));
    }
    auto file = folder.getChildFile ("bench-source-" + juce::String (index) + ".wav");
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    }
    return file;
}

inline void makeWorstCaseGrains (velun::StemSlot& s)
{
    s.grainAmount.store (1.0f);
    s.grainAttack.store (1.0f);
    s.grainRelease.store (1.0f);
    s.grainLength.store (1.0f);
    s.scatter.store (1.0f);
    s.reverseChance.store (0.5f);
    s.grainJitter.store (1.0f);
    s.autoPan.store (1.0f);
    s.loopMode.store (4);
    for (int i = 0; i < velun::LfoBank::numSlots; ++i)
    {
        s.lfos[i].enabled.store (true);
        s.lfos[i].depth.store (0.6f);
        s.lfos[i].rate.store (0.7f);
        s.lfos[i].shape.store (i % 4);
    }
}

inline void makeHeavyEffects (velun::StemSlot& s)
{
    const int heavy[8] = { 4, 9, 7, 14, 5, 16, 11, 13 }; // Halo Shimmer .. Dusk Swell
    for (int slot = 0; slot < 8; ++slot)
        s.setFxSlot (slot, (velun::EffectType) heavy[slot], 1.0f);
    s.filterMode.store (2);
    s.filterCutoff.store (0.55f);
    s.filterResonance.store (0.8f);
    s.filterDrive.store (0.7f);
    s.noiseEnabled.store (true);
    s.noiseType.store (2);
    s.noiseLevel.store (1.0f);
}

/** A default stem with one rack effect at full amount (the other slots keep their 0 amounts). */
inline void makeSingleEffect (velun::StemSlot& s, velun::EffectType type)
{
    s.setFxSlot (0, type, 1.0f);
}
} // namespace benchsessions
