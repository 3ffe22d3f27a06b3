/*
 * Races processBlock on a second thread against 400 pseudo-random edits of the stem list made on
 * the test's own thread. The two sides share the processor and two atomics: `running` ends the
 * render loop, and `blocks` counts finished blocks so that the test can wait for rendering to move
 * on. Once the list is cleared and the audio thread joined, the test checks that no retired list
 * and no reference to the first stem is left.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

#include <atomic>
#include <thread>

namespace
{
// An audio thread renders without pause while the message thread reshapes the stem list
// hundreds of times. Nothing may crash, the audio thread never waits, and every list the
// message thread retired is freed in the end, on the message thread.
TEST (StemListStress, AudioThreadRendersWhileTheListChanges)
{
    auto folder = testaudio::makeTempFolder ("stress");
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back (testproc::writeSineStem (folder, juce::String (i) + ".wav", 110.0 * (i + 1), 0.3, 48000.0, 1 + i % 2));

    VelunAudioProcessor p;
    p.clearAllStems();
    p.prepareToPlay (48000.0, 256);
    p.previewPlay.store (true);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::weak_ptr<velun::StemSlot> firstStem;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            p.processBlock (buffer, midi);
            // Samples 0, 32, up to 224 of both channels are checked. A NaN or infinity aborts the
            // whole process at once.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; i += 32)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        std::abort();
            blocks.fetch_add (1);
        }
    });

    // The fixed seed repeats the same sequence of edits on each run; how the two threads
    // interleave still varies.
    juce::Random rng (42);
    ASSERT_TRUE (p.addStemFromFile (files[0]));
    // Held weakly, because a shared pointer here would itself keep the stem alive and the expiry
    // check at the end could not pass.
    firstStem = p.getStemAt (0);
    for (int op = 0; op < 400; ++op)
    {
        const int count = p.getNumStems();
        switch (rng.nextInt (6))
        {
            case 0: case 1: p.addStemFromFile (files[(size_t) rng.nextInt (4)]); break;
            case 2: if (count > 1) p.moveStem (rng.nextInt (count), rng.nextInt (count)); break;
            case 3: if (count > 0) p.replaceStemAudioFile (rng.nextInt (count), files[(size_t) rng.nextInt (4)]); break;
            case 4: if (count > 0) p.removeStemAt (rng.nextInt (count)); break;
            case 5: if (count > 0 && count < 12) p.duplicateStemAt (rng.nextInt (count)); break;
        }
        // Keeps the list at ten stems or fewer between edits: an add that makes eleven is followed
        // by one removal.
        if (p.getNumStems() > 10)
            p.removeStemAt (0);
        // Called directly on this thread for op 0, 16, up to 384, which is 25 times, so that its
        // work also mixes with the edits.
        if (op % 16 == 0)
            p.handleAsyncUpdate();
    }
    p.clearAllStems();

    // The first block counted after this may have begun before the list was cleared. Waiting for
    // four makes sure that later ones began after it, so the audio thread has had the chance to
    // take up the empty list.
    const int before = blocks.load();
    while (blocks.load() < before + 4)
        std::this_thread::yield();
    running.store (false);
    audio.join();

    EXPECT_GT (blocks.load(), 10);
    p.garbageCollectRetiredLists();
    EXPECT_EQ (p.getStemList().getNumRetiredLists(), 0) << "the audio thread let go of every retired list";
    EXPECT_TRUE (firstStem.expired());
    folder.deleteRecursively();
}
} // namespace
