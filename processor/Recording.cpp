// Recording the master output into WAV files; the audio thread only feeds a lock-free writer.
#include "processor/PluginProcessor.h"
#include "processor/StandaloneTransportGate.h"
#include "files/WritableFolder.h"

namespace
{
/** Sits between the threaded writer and the WAV writer, on the recorder thread: counts the
    samples that reached the file and notes the first write that failed (a full disk, a file-size
    limit). The WAV writer then refuses everything after it and keeps its header true to what it
    wrote, so the file stays readable up to that point. */
class WrittenSampleCounter final : public juce::AudioFormatWriter
{
public:
    WrittenSampleCounter (std::unique_ptr<juce::AudioFormatWriter> wavWriter,
                          std::atomic<juce::int64>& writtenSamples, std::atomic<bool>& writeFailed)
        : juce::AudioFormatWriter (nullptr, wavWriter->getFormatName(), wavWriter->getSampleRate(),
                                   (unsigned int) wavWriter->getNumChannels(),
                                   (unsigned int) wavWriter->getBitsPerSample()),
          inner (std::move (wavWriter)), written (writtenSamples), failed (writeFailed)
    {
    }

    bool write (const int** samples, int numSamples) override
    {
        if (failed.load())
            return false;

        if (! inner->write (samples, numSamples))
        {
            failed.store (true);
            return false;
        }

        written.fetch_add (numSamples);
        return true;
    }

    bool flush() override { return inner->flush(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> inner;
    std::atomic<juce::int64>& written;
    std::atomic<bool>& failed;
};
} // namespace

juce::File VelunAudioProcessor::getRecordingsDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Velun").getChildFile ("Sorvane").getChildFile ("Recordings");
}

bool VelunAudioProcessor::startWavRecording()
{
    const juce::ScopedLock session (sessionLock);
    stopWavRecording();

    // Without audio output nothing would reach the file: no empty recording, no running clock.
    if (wrapperType == wrapperType_Standalone && velun::gStandaloneCanPlay && ! velun::gStandaloneCanPlay())
        return false;

    const auto folder = getRecordingsDirectory();
    if (const int error = velun::writableFolder::create (folder); error != 0)
    {
        writeFailures.add ({ "The recording", folder, velun::describeSystemError (error), "Nothing is being recorded." });
        return false;
    }

    // Never overwrite an earlier take: a second start within the same second gets "_2", "_3"...
    const auto stamp = "Sorvane_" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    auto file = folder.getChildFile (stamp + ".wav");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stamp + "_" + juce::String (n) + ".wav");

    // Unbuffered: every chunk the WAV writer counts has reached the file, so when the disk fills
    // up, its header and our count agree with what the file holds. The recorder thread hands
    // over whole blocks, so this costs one system call per block.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 0);
    if (! stream->openedOk())
    {
        // JUCE words the status with the system's own error text
        writeFailures.add ({ "The recording", file, stream->getStatus().getErrorMessage(), "Nothing is being recorded." });
        return false;
    }

    juce::WavAudioFormat wav;
    // JUCE 7 takes the raw stream and owns it only when a writer is made
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), currentSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        writeFailures.add ({ "The recording", file, "The WAV header could not be written.", "Nothing is being recorded." });
        return false;
    }
    stream.release();

    recordedSamples.store (0);
    recordingWriteFailed.store (false);
    recordingFile = file;

    auto counted = std::make_unique<WrittenSampleCounter> (std::move (writer), recordedSamples, recordingWriteFailed);
    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (counted.release(), recorderThread, 65536);
    renderer.setRecorderFeed (threaded.get());
    std::swap (recorderWriter, threaded);
    return true; // `threaded` now holds any earlier writer and closes it here
}

void VelunAudioProcessor::stopWavRecording()
{
    const juce::ScopedLock session (sessionLock);
    renderer.setRecorderFeed (nullptr);
    recorderWriter.reset(); // flushes the queue and completes the header
}

double VelunAudioProcessor::getRecordingDurationSeconds() const
{
    const juce::ScopedLock session (sessionLock);
    return currentSampleRate > 0.0 ? (double) recordedSamples.load() / currentSampleRate : 0.0;
}

bool VelunAudioProcessor::isRecording() const
{
    const juce::ScopedLock session (sessionLock);
    // a failed file is a finished recording, even before the message thread has closed it
    return recorderWriter != nullptr && ! recordingWriteFailed.load();
}

juce::String VelunAudioProcessor::getRecordingError() const
{
    const juce::ScopedLock session (sessionLock);
    if (! recordingWriteFailed.load())
        return {};

    return "Recording stopped: " + recordingFile.getFileName()
         + " could not be written further (the disk may be full). Everything up to that point was kept.";
}

void VelunAudioProcessor::closeFailedRecording()
{
    const juce::ScopedLock session (sessionLock);
    if (recordingWriteFailed.load() && recorderWriter != nullptr)
    {
        stopWavRecording();
        writeFailures.add ({ "The rest of the recording", recordingFile,
                             "Writing stopped part-way (the disk may be full)",
                             "Everything up to that point was kept." });
    }
}

juce::File VelunAudioProcessor::getRecordingFile() const
{
    const juce::ScopedLock session (sessionLock);
    return recordingFile;
}

bool VelunAudioProcessor::isRecordingWriterOpen() const
{
    const juce::ScopedLock session (sessionLock);
    return recorderWriter != nullptr;
}
