// Test entry point: every test runs with HOME in a fresh temporary folder, so nothing touches the
// real user's Music or configuration folders, and with JUCE's message manager available. The
// engine's own test program (SORVANE_ENGINE_TESTS_ONLY) links nothing of the update service.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if ! SORVANE_ENGINE_TESTS_ONLY
 #include "support/NoUpdateChecks.h"
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    std::string home = (std::filesystem::temp_directory_path() / "sorvane-test-home-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 2;
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");
    unsetenv ("XDG_CONFIG_HOME");
#if ! SORVANE_ENGINE_TESTS_ONLY
    testsupport::switchOffAutomaticUpdateChecks();
#endif

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
