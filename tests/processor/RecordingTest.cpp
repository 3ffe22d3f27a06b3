/*
 * Drives a real processor's WAV recording and compares the file on disk with the samples
 * processBlock returned. The tests make the audio calls themselves while a recorder thread writes
 * the file, so the written count can lag behind the blocks; where a test reads that count or waits
 * for a failure during a take, it polls with a time limit first. Each test calls prepareToPlay
 * before it starts a take. Beyond a plain stop, the takes end through a second start, a write that
 * fails and releaseResources, and the files are read back to show what was kept.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
// Ownership of the stream passes to the reader: release() gives it up, and the true flag has JUCE
// delete it if no reader can be made. A file that is not a readable WAV gives null, so callers
// assert on the result before using it.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// The parameter is the number of output channels the host buffer has.
class RecordingTest : public ::testing::TestWithParam<int> {};

TEST_P (RecordingTest, WritesExactlyWhatTheProcessorOutput)
{
    const int outputChannels = GetParam();
    VelunAudioProcessor p;
    // 100 blocks of 480 samples make 48000, exactly one second at this rate, which is why the
    // duration can be compared with 1.0 without a tolerance.
    p.prepareToPlay (48000.0, 480);

    ASSERT_TRUE (p.startWavRecording());
    const auto file = p.getRecordingFile();
    EXPECT_TRUE (file.getFileName().startsWith ("Sorvane_"));
    EXPECT_EQ (file.getParentDirectory(), VelunAudioProcessor::getRecordingsDirectory());

    // A fresh processor holds factory snapshot 0: let it play and capture what it outputs.
    p.previewPlay.store (true);
    std::vector<float> expectLeft, expectRight;
    juce::MidiBuffer midi;
    for (int block = 0; block < 100; ++block)
    {
        juce::AudioBuffer<float> buffer (outputChannels, 480);
        p.processBlock (buffer, midi);
        for (int i = 0; i < 480; ++i)
        {
            expectLeft.push_back (buffer.getSample (0, i));
            // With a mono output the one channel is expected on both sides, since the file is
            // stereo in either case.
            expectRight.push_back (buffer.getSample (outputChannels > 1 ? 1 : 0, i));
        }
    }
    // the duration counts what reached the file, so it may trail the handed-over blocks briefly
    for (int wait = 0; wait < 500 && p.getRecordingDurationSeconds() < 1.0; ++wait)
        juce::Thread::sleep (10);
    // The wait above gives up after about five seconds, so a stalled recorder fails here instead
    // of hanging the suite.
    EXPECT_DOUBLE_EQ (p.getRecordingDurationSeconds(), 1.0);
    p.stopWavRecording();
    float loudest = 0.0f;
    for (float v : expectLeft)
        loudest = std::max (loudest, std::abs (v));
    // Without this check two silent signals would match and the comparison below would prove
    // nothing.
    EXPECT_GT (loudest, 0.01f) << "the session was heard while recording";
    EXPECT_DOUBLE_EQ (p.getRecordingDurationSeconds(), 1.0) << "the length stays after stopping";

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    // An assert, because the loop below indexes 48000 samples on both sides.
    ASSERT_EQ (reader->lengthInSamples, 48000);

    juce::AudioBuffer<float> readBack (2, 48000);
    reader->read (&readBack, 0, 48000, 0, true, true);
    for (int i = 0; i < 48000; ++i)
    {
        // One 24-bit step is 1/8388608, about 1.2e-7, so the tolerance covers the rounding to file
        // format and little else.
        ASSERT_NEAR (readBack.getSample (0, i), expectLeft[(size_t) i], 2.0e-7f);
        ASSERT_NEAR (readBack.getSample (1, i), expectRight[(size_t) i], 2.0e-7f);
    }
}

INSTANTIATE_TEST_SUITE_P (Recording, RecordingTest, ::testing::Values (2, 1),
                          [] (const auto& info) { return info.param == 2 ? "stereo" : "mono"; });

TEST (Recording, ASecondTakeInTheSameSecondNeverOverwritesTheFirst)
{
    VelunAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.startWavRecording());
    testproc::renderBlocks (p, 10, 512);
    const auto first = p.getRecordingFile();
    // There is no wait before this start, so closing the first take has to write out samples still
    // queued: 10 blocks of 512 must all be there, 5120 in total.
    ASSERT_TRUE (p.startWavRecording()); // stops and closes the first
    const auto second = p.getRecordingFile();
    p.stopWavRecording();

    EXPECT_NE (first, second);
    auto reader = openWav (first);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 5120) << "the first take was closed properly and kept";
    EXPECT_TRUE (second.existsAsFile());
}

/** A file-size limit on this process stands in for a full disk; writes past it fail with
    EFBIG instead of killing the process. Both are restored when the guard goes. */
struct ScopedFileSizeLimit
{
    // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ
    // ends the process. The limit covers every file this process writes, so the guard's scope
    // should stay small.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit moves. The hard limit stays, which lets the destructor raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    // Undone in reverse: the limit is lifted while the signal is still ignored.
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};

TEST (Recording, AFullDiskEndsTheRecordingAndKeepsWhatWasWritten)
{
    VelunAudioProcessor p;   // its factory files are written before the limit
    p.prepareToPlay (48000.0, 480);
    p.previewPlay.store (true);

    std::vector<float> expectLeft;
    juce::File file;
    {
        ScopedFileSizeLimit limit (256 * 1024);   // about 0.9 s of 24-bit stereo at 48 kHz
        ASSERT_TRUE (limit.applied);
        ASSERT_TRUE (p.startWavRecording());
        file = p.getRecordingFile();

        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        // 200 blocks are 96000 frames of 6 bytes, 576000 bytes against a limit of 262144, so the
        // file must hit the limit before the loop ends.
        for (int block = 0; block < 200; ++block)   // 2 s
        {
            p.processBlock (buffer, midi);
            for (int i = 0; i < 480; ++i)
                expectLeft.push_back (buffer.getSample (0, i));
            juce::Thread::sleep (1);   // let the recorder thread keep up, as a real-time host would
        }
        for (int wait = 0; wait < 500 && p.isRecording(); ++wait)
            juce::Thread::sleep (10);

        EXPECT_FALSE (p.isRecording()) << "the recording ended when the file could not grow";
        EXPECT_TRUE (p.getRecordingError().isNotEmpty());
        // Called while the limit still holds, so the close has to succeed on a file that cannot
        // grow.
        p.closeFailedRecording();
        EXPECT_EQ (p.getRenderer().getRecorderFeed(), nullptr);
        EXPECT_FALSE (p.isRecordingWriterOpen());
    }

    const auto written = p.recordedSamples.load();
    EXPECT_GT (written, 24000) << "the file held what fit before the limit";
    // 262144 bytes hold at most 43690 frames, fewer than one second.
    EXPECT_LT (written, 48000);
    EXPECT_DOUBLE_EQ (p.getRecordingDurationSeconds(), (double) written / 48000.0);

    testproc::renderBlocks (p, 10, 480);
    EXPECT_EQ (p.recordedSamples.load(), written) << "nothing is counted after the failure";
    EXPECT_TRUE (p.getRecordingError().isNotEmpty()) << "the reason stays until the next start";

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr) << "the file is still a valid WAV";
    ASSERT_EQ (reader->lengthInSamples, written) << "the duration is what the file holds";
    juce::AudioBuffer<float> readBack (2, (int) written);
    ASSERT_TRUE (reader->read (&readBack, 0, (int) written, 0, true, true));
    // The kept samples must be the first ones rendered, without a gap; expectLeft holds 96000,
    // more than could be written.
    for (int i = 0; i < (int) written; ++i)
        ASSERT_NEAR (readBack.getSample (0, i), expectLeft[(size_t) i], 2.0e-7f) << "sample " << i;

    ASSERT_TRUE (p.startWavRecording());
    EXPECT_TRUE (p.getRecordingError().isEmpty()) << "a new recording starts without the old failure";
    EXPECT_TRUE (p.isRecording());
    p.stopWavRecording();
}

TEST (Recording, ReleaseResourcesStopsARecording)
{
    VelunAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (p.startWavRecording());
    EXPECT_TRUE (p.isRecording());
    p.releaseResources();
    EXPECT_FALSE (p.isRecording());
    // The renderer must not keep a feed pointer once the recording has ended.
    EXPECT_EQ (p.getRenderer().getRecorderFeed(), nullptr);
}
} // namespace
