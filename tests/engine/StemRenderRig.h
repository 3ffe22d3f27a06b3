/*
 * Owns one StemSlot and drives it as a host would: each block clears the buffers, builds a
 * BlockContext from a Transport, calls processAdd and appends the result to left and right. Call
 * prepare() before the first render, as the constructor does not. The stem stays public and keeps
 * its state between blocks, so tests change parameters or read internals between render calls.
 */
#pragma once
// A stem rendered block by block the way the processor does it, with its output collected.

#include "engine/StemSlot.h"
#include "tests/support/TestSignals.h"

#include <memory>
#include <vector>

namespace stemtest
{

struct Transport
{
    bool playing = true;
    bool anySoloed = false;
    float tuningHz = 440.0f;
    int globalKey = 0;
    bool globalMinor = false;
    float bpm = 120.0f;
    // The rig never advances this, so each block rendered with one Transport reports the same
    // position.
    double ppq = 0.0;
    bool rawBypass = false;
};

class StemRenderRig
{
public:
    StemRenderRig (testsignals::SharedBuffer audio, double fileRate = 48000.0, const juce::String& name = "stem.wav",
                   int seed = 0, double hostRate = 48000.0, int blockSize = 512, int outChannels = 2)
        : stem (std::make_shared<velun::StemSlot> (juce::File::getCurrentWorkingDirectory().getChildFile (name),
                                                    std::move (audio), fileRate, seed)),
          rate (hostRate), block (blockSize), out (outChannels, blockSize), post (2, blockSize)
    {
    }

    void prepare() { stem->prepare (rate, block); }

    /** Renders `numBlocks` blocks and appends them to `left` / `right` (mono: left only). */
    void render (int numBlocks, const Transport& t = {})
    {
        for (int b = 0; b < numBlocks; ++b)
            renderBlock (block, t);
    }

    void renderSeconds (double seconds, const Transport& t = {})
    {
        // Rounds up to whole blocks: 1 s at 48 kHz in blocks of 512 is 93.75, so 94 blocks or
        // 48128 samples.
        render ((int) std::ceil (seconds * rate / block), t);
    }

    void renderBlock (int numSamples, const Transport& t = {})
    {
        // processAdd adds to what is already there, so without clearing, the previous block would
        // sound again.
        out.clear();
        post.clear();
        const velun::BlockContext context { numSamples, t.playing, t.anySoloed, t.tuningHz, t.globalKey,
                                            t.globalMinor, t.bpm, t.ppq, t.rawBypass };
        stem->processAdd (out, post, context);
        // Keeps the reads below inside the buffer when a test asks for more samples than it holds.
        const int kept = std::min (numSamples, out.getNumSamples());
        for (int i = 0; i < kept; ++i)
        {
            left.push_back (out.getSample (0, i));
            right.push_back (out.getNumChannels() > 1 ? out.getSample (1, i) : 0.0f);
        }
    }

    /** True when all four still-sounding levels are below the silence threshold. */
    bool levelsSilent() const
    {
        const auto& r = stem->renderer;
        return r.gate.audibleGate < 5.0e-5f && r.gate.grainEnvLevel < 5.0e-5f && r.dry.dryGate < 5.0e-5f
            && r.dry.dryEnvLevel < 5.0e-5f;
    }

    int enabledVoices() const
    {
        int n = 0;
        for (const auto& v : stem->renderer.grains.voices)
            n += v.enabled ? 1 : 0;
        return n;
    }

    std::shared_ptr<velun::StemSlot> stem;
    double rate;
    int block;
    juce::AudioBuffer<float> out, post;
    std::vector<float> left, right;
};

} // namespace stemtest
