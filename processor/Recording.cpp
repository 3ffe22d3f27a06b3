// Recording the master output into WAV files; the audio thread only feeds a lock-free writer.
#include "processor/PluginProcessor.h"

juce::File VelunAudioProcessor::getRecordingsDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Velun").getChildFile ("Sorvane").getChildFile ("Recordings");
}

bool VelunAudioProcessor::startWavRecording()
{
    const juce::ScopedLock session (sessionLock);
    stopWavRecording();

    const auto folder = getRecordingsDirectory();
    if (! folder.createDirectory())
        return false;

    // Never overwrite an earlier take: a second start within the same second gets "_2", "_3"...
    const auto stamp = "Sorvane_" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    auto file = folder.getChildFile (stamp + ".wav");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stamp + "_" + juce::String (n) + ".wav");

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    // JUCE 7 takes the raw stream and owns it only when a writer is made
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), currentSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return false;
    }
    stream.release();

    recordedSamples.store (0);
    recordingFile = file;

    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), recorderThread, 65536);
    {
        const juce::SpinLock::ScopedLockType lock (recorderLock);
        activeRecorder = threaded.get();
        std::swap (recorderWriter, threaded);
    }
    return true; // `threaded` now holds any earlier writer and closes it here
}

void VelunAudioProcessor::stopWavRecording()
{
    const juce::ScopedLock session (sessionLock);
    {
        const juce::SpinLock::ScopedLockType lock (recorderLock);
        activeRecorder = nullptr;
    }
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
    return recorderWriter != nullptr;
}
