#pragma once
// Placeholder: the track model and renderer replace this file wholesale.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <memory>

#include "engine/CreativeNoiseProcessor.h"
#include "engine/LfoBank.h"
#include "engine/MultiModeSVF.h"
#include "engine/ScaleQuantizer.h"
#include "engine/fx/ModularFXRack.h"

namespace velun
{
class StemSlot
{
public:
    StemSlot (const juce::File& f, std::shared_ptr<const juce::AudioBuffer<float>> a, double rate, int s)
        : file (f), fileName (f.getFileName()), audio (std::move (a)), fileSampleRate (rate > 1000.0 ? rate : 48000.0), seed (s) {}

    void prepare (double sampleRate, int) { hostSampleRate = sampleRate > 8000.0 ? sampleRate : 48000.0; }
    void reset() noexcept {}
    void processAdd (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, int, bool, bool, float, int, bool, float, double, bool) noexcept {}

    juce::String getDisplayName() const { const juce::SpinLock::ScopedLockType l (nameLock); return customName.isNotEmpty() ? customName : fileName; }
    void setCustomName (const juce::String& n) { const juce::SpinLock::ScopedLockType l (nameLock); customName = n.trim().substring (0, 64); }
    juce::ValueTree toValueTree() const { return juce::ValueTree ("Stem"); }
    void fromValueTree (const juce::ValueTree&) {}
    juce::ValueTree copyAllModulesState() const { return juce::ValueTree ("TrackModulesClip"); }
    bool pasteAllModulesState (const juce::ValueTree&) { return true; }

    std::atomic<bool> muted { false }, soloed { false };
    std::atomic<bool> retriggerPending { false };
    juce::SpinLock nameLock;
    juce::String customName;
    std::atomic<bool> effectsEnabled { true }, noiseEnabled { false };

    juce::File file;
    juce::String fileName;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double fileSampleRate = 48000.0, hostSampleRate = 48000.0;
    int seed = 0;
    KeyDetectionResult detectedKey;

    CreativeNoiseProcessor noise;
    ModularFXRack fxRack;
    float audibleGate = 0.0f, grainEnvLevel = 0.0f, dryGate = 0.0f, dryEnvLevel = 0.0f;
};
} // namespace velun
