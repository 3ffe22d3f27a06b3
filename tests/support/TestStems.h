#pragma once
// Stems built in memory for engine tests, and a full text rendering of a stem's settings.

#include "engine/StemSlot.h"

#include <cmath>
#include <memory>

namespace teststem
{

/** A one-second stereo tone; `seed` gives it its own LFO phases. */
inline std::shared_ptr<velun::StemSlot> makeToneStem (int seed = 0, const char* name = "tone.wav")
{
    constexpr int n = 48000;
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0);
        buffer->setSample (0, i, s);
        buffer->setSample (1, i, s);
    }
    return std::make_shared<velun::StemSlot> (juce::File ("/tmp/stems").getChildFile (name), buffer, 48000.0, seed);
}

/** Everything a user can set on a stem, as one string: its "Stem" tree plus every LFO slot's
    settings and every FX slot (the tree leaves out default LFOs and inactive slots). */
inline juce::String describeSettings (const velun::StemSlot& stem)
{
    auto tree = stem.toValueTree();
    juce::ValueTree all ("AllLfos");
    for (int i = 0; i < velun::LfoBank::numSlots; ++i)
        all.appendChild (stem.lfos[i].toValueTree (juce::String (i)), nullptr);
    tree.appendChild (all, nullptr);

    juce::ValueTree fx ("AllFxSlots");
    for (int i = 0; i < velun::numFxSlotsMax; ++i)
    {
        juce::ValueTree s ("Slot");
        s.setProperty ("type", stem.fxSlotTypes[(size_t) i].load(), nullptr);
        s.setProperty ("amount", (double) stem.fxSlotAmounts[(size_t) i].load(), nullptr);
        fx.appendChild (s, nullptr);
    }
    tree.appendChild (fx, nullptr);
    return tree.toXmlString (juce::XmlElement::TextFormat().singleLine());
}

} // namespace teststem
