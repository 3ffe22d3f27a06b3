#pragma once
// Runs the built standalone app as a person would: started as its own process on the test's
// X display (and audio server), looked at and clicked through the X tools (xdotool, xprop,
// import), and quit the way Ctrl+C in a terminal quits it.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace appdriver
{

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

inline bool hasPacedAudio()
{
    const auto* paced = std::getenv ("SORVANE_PACED_AUDIO");
    return paced != nullptr && juce::String (paced) == "1";
}

/** Runs a tool with an argument list (no shell) and returns what it printed. */
inline juce::String run (const juce::StringArray& args, int timeoutMs = 20000)
{
    juce::ChildProcess tool;
    if (! tool.start (args, juce::ChildProcess::wantStdOut))
        return {};
    auto out = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (timeoutMs);
    return out;
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** A program's arguments and environment, made before a fork for the child to run: this
    process has threads, so the child of a fork makes system calls and nothing else. */
class PreparedCommand
{
public:
    /** `arguments` (the program first), run with this process's environment, in which `changes`
        ("NAME=value") take the place of what it has under those names ("NAME=" unsets it). */
    explicit PreparedCommand (std::vector<std::string> arguments, const std::vector<std::string>& changes = {})
        : args (std::move (arguments))
    {
        for (const auto& change : changes)
            if (change.find ('=') + 1 < change.size())
                env.push_back (change);
        const auto changed = [&changes] (const char* entry)
        {
            return std::any_of (changes.begin(), changes.end(), [entry] (const std::string& change)
                                { return std::strncmp (entry, change.c_str(), change.find ('=') + 1) == 0; });
        };
        for (auto** e = environ; *e != nullptr; ++e)
            if (! changed (*e))
                env.emplace_back (*e);
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
    }

    PreparedCommand (const PreparedCommand&) = delete;
    PreparedCommand& operator= (const PreparedCommand&) = delete;

    /** In the child of a fork: becomes the program, or ends with status 127. */
    [[noreturn]] void execInChild() const
    {
        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

private:
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
};

/** The standalone app, started in its own process. */
class App
{
public:
    App() = default;
    ~App() { kill(); }

    /** Starts the app; `env` entries "NAME=value" are set for it alone ("NAME=" unsets). */
    bool launch (const juce::StringArray& env = {})
    {
        std::vector<std::string> changes;
        for (const auto& e : env)
            changes.push_back (e.toStdString());
        const PreparedCommand app ({ SORVANE_STANDALONE_APP }, changes);
        const auto errorPath = standardErrorFile.getFullPathName().toStdString();

        pid = fork();
        if (pid == 0)
        {
            if (! errorPath.empty())
                if (const int fd = ::open (errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0)
                    dup2 (fd, STDERR_FILENO);
            app.execInChild();
        }
        return pid > 0;
    }

    /** Waits (generously: the first start synthesises the factory stems) for the app's
        visible main window whose title ends with "Sorvane"; returns its X window id. */
    juce::String waitForWindow (int timeoutMs = 120000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end && isRunning())
        {
            const auto ids = juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "Sorvane$" }).trim());
            if (ids.size() > 0 && ids[0].isNotEmpty())
            {
                window = ids[ids.size() - 1].trim();
                // settled: it has been laid out and painted
                juce::Thread::sleep (1500);
                return window;
            }
            juce::Thread::sleep (200);
        }
        return {};
    }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        const auto r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitStatus = status;
            pid = -1;
            return false;
        }
        return true;
    }

    /** Ctrl+C in a terminal: JUCE quits the app in order, which saves what it remembers.
        Returns whether it ended on its own, with status 0, within the time. */
    bool quit (int timeoutMs = 30000)
    {
        if (endWith (SIGINT, timeoutMs))
            return endedCleanly();
        kill();
        return false;
    }

    /** Sends `signal`, as a desktop session or a terminal does, and waits (up to `timeoutMs`)
        for the app to end; returns whether it did. */
    bool endWith (int signal, int timeoutMs)
    {
        if (pid <= 0)
            return false;
        ::kill (pid, signal);
        return waitForEnd (timeoutMs);
    }

    /** Waits (up to `timeoutMs`) for the app to end on its own; returns whether it did. */
    bool waitForEnd (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (isRunning())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    }

    /** Once it ended: whether it ended on its own, with status 0. */
    bool endedCleanly() const { return WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == 0; }

    /** The process, while it runs (-1 once it ended). */
    pid_t processId() const { return pid; }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    Geometry geometry() const
    {
        Geometry g;
        for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window })))
        {
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            if (line.startsWith ("X=")) g.x = value;
            else if (line.startsWith ("Y=")) g.y = value;
            else if (line.startsWith ("WIDTH=")) g.width = value;
            else if (line.startsWith ("HEIGHT=")) g.height = value;
        }
        return g;
    }

    juce::String title() const { return run ({ "xdotool", "getwindowname", window }).trim(); }

    /** The pointer to a point of the window's inside. */
    void moveTo (int x, int y) const { run ({ "xdotool", "mousemove", "--window", window, juce::String (x), juce::String (y) }); }

    /** A click at a point of the window's inside. */
    void click (int x, int y) const
    {
        moveTo (x, y);
        juce::Thread::sleep (150);
        run ({ "xdotool", "click", "1" });
    }

    /** A click whose outcome `cameOfIt` shows within `waitMs`, clicked once more if nothing came
        of it; returns whether something did. Now and then the virtual display never delivers a
        click sent to a window that appeared a moment before: logged as they arrive, the pointer's
        move reaches the app and the press never does. A person clicks again; so does the test,
        and says so. Only for clicks that a second one cannot overdo. */
    bool clickUntil (int x, int y, const std::function<bool()>& cameOfIt, int waitMs = 4000) const
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (attempt > 0)
                std::cout << "a click at " << x << ", " << y << " came to nothing; clicking again" << std::endl;
            click (x, y);
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
            for (;;)
            {
                if (cameOfIt())
                    return true;
                if (juce::Time::getMillisecondCounter() > end)
                    break;
                juce::Thread::sleep (100);
            }
        }
        return false;
    }

    void keys (const juce::StringArray& keyNames) const
    {
        for (const auto& k : keyNames)
        {
            run ({ "xdotool", "key", k });
            juce::Thread::sleep (250);
        }
    }

    juce::String window;
    /** Where the app's standard error goes when set (before launch); else the test's own. */
    juce::File standardErrorFile;

private:
    pid_t pid = -1;
    int exitStatus = 0;
};

/** Waits (up to `timeoutMs`) for a visible window whose title holds `name`; returns its id. */
inline juce::String waitForWindowNamed (const juce::String& name, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto ids = juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", name }).trim());
        if (ids[0].isNotEmpty() || juce::Time::getMillisecondCounter() > end)
            return ids[0].trim();
        juce::Thread::sleep (100);
    }
}

/** A screenshot of one X window into build/screenshots/<name>.png; returns the image. */
inline juce::Image screenshot (const juce::String& windowId, const juce::String& name)
{
    const auto folder = juce::File (SORVANE_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    run ({ "import", "-window", windowId, file.getFullPathName() });
    return juce::ImageFileFormat::loadFrom (file);
}

/** The app's settings file in the test's HOME, and the settings in it. */
inline juce::File settingsFile()
{
    return juce::File ("~/.config").getChildFile ("Sorvane.settings");
}

inline std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return std::make_unique<juce::PropertiesFile> (options);
}

/** A PulseAudio server of the test's own with a null sink: pulled away from under the app and
    brought back at the same address. */
class PrivateSoundServer
{
public:
    PrivateSoundServer()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pulse", ""))
    {
        folder.createDirectory();
    }

    ~PrivateSoundServer()
    {
        stop();
        folder.deleteRecursively();
    }

    /** What PULSE_SERVER names for a client of this server. */
    juce::String address() const { return "unix:" + socket().getFullPathName(); }

    /** Starts it and waits (up to 10 s) until it listens. */
    bool start()
    {
        stop();
        socket().deleteFile(); // a killed server leaves its socket behind
        const auto home = folder.getFullPathName().toStdString();
        const PreparedCommand server ({ "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                        "--load=module-null-sink sink_name=private",
                                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket().getFullPathName().toStdString() },
                                      { "HOME=" + home, "XDG_RUNTIME_DIR=" + home });
        pid = fork();
        if (pid == 0)
            server.execInChild();
        if (pid < 0)
            return false;
        for (int i = 0; i < 100 && ! socket().exists(); ++i)
            juce::Thread::sleep (100);
        return socket().exists();
    }

    /** Kills it, as a crash would. */
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    /** Makes it hang, as a server stopped with SIGSTOP does, and carry on. */
    void pause()  { if (pid > 0) ::kill (pid, SIGSTOP); }
    void resume() { if (pid > 0) ::kill (pid, SIGCONT); }

    /** The loudest sample its sink played over the next `ms` milliseconds (read from the sink's
        monitor, mixed to one channel), or -1 when it could not be read. The server must run. */
    float loudestPlayed (int ms = 300) const
    {
        juce::ChildProcess reader;
        if (! reader.start (juce::StringArray { "env", "PULSE_SERVER=" + address(), "parec", "--raw", "--format=float32le",
                                                "--channels=1", "--rate=8000", "--latency-msec=50", "-d", "private.monitor" },
                            juce::ChildProcess::wantStdOut))
            return -1.0f;
        std::vector<float> samples ((size_t) (8 * ms));
        const auto bytes = reader.readProcessOutput (samples.data(), (int) (samples.size() * sizeof (float)));
        reader.kill();
        if (bytes < (int) sizeof (float))
            return -1.0f;
        float loudest = 0.0f;
        for (size_t i = 0; i < (size_t) bytes / sizeof (float); ++i)
            loudest = std::max (loudest, std::abs (samples[i]));
        return loudest;
    }

private:
    juce::File socket() const { return folder.getChildFile ("socket"); }

    juce::File folder;
    pid_t pid = -1;
};

/** A virtual X server of the test's own (Xvfb, with no window manager), made with `xvfbOptions`:
    its screen ("-screen", "0", "1600x1200x24") and whatever else it is to have ("-dpi", "192"). */
class PrivateDisplay
{
public:
    explicit PrivateDisplay (std::vector<std::string> xvfbOptions) : options (std::move (xvfbOptions)) {}
    ~PrivateDisplay() { stop(); }

    /** Starts it and waits (up to 10 s) until it takes clients; returns its name (":N"), or
        nothing when it did not start. */
    juce::String start()
    {
        stop();
        int ready[2];
        if (pipe (ready) != 0)
            return {};
        // It writes its display's number to `ready` once it listens.
        std::vector<std::string> args { "Xvfb", "-displayfd", std::to_string (ready[1]) };
        args.insert (args.end(), options.begin(), options.end());
        args.insert (args.end(), { "-nolisten", "tcp" });
        const PreparedCommand xvfb (std::move (args));
        pid = fork();
        if (pid == 0)
        {
            close (ready[0]);
            // Quiet: it tells of every display number it finds taken on its way to a free one.
            if (const auto quiet = open ("/dev/null", O_WRONLY); quiet >= 0)
                dup2 (quiet, STDERR_FILENO);
            xvfb.execInChild();
        }
        close (ready[1]);
        std::string number;
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        for (char c = 0; pid > 0;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd readable { ready[0], POLLIN, 0 };
            if (now >= end || poll (&readable, 1, (int) (end - now)) <= 0 || read (ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close (ready[0]);
        return number.empty() ? juce::String() : ":" + juce::String (number);
    }

    /** Ends it: every client's connection is gone. */
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    std::vector<std::string> options;
    pid_t pid = -1;
};

/** DISPLAY set to another display while this lives: the app and the X tools run there. */
class ScopedDisplay
{
public:
    explicit ScopedDisplay (const juce::String& display)
    {
        if (const auto* current = std::getenv ("DISPLAY"))
            previous = current;
        setenv ("DISPLAY", display.toRawUTF8(), 1);
    }

    ~ScopedDisplay()
    {
        if (previous)
            setenv ("DISPLAY", previous->c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }

private:
    std::optional<std::string> previous;
};

/** Every "*.wav" in the app's recordings folder (the test's HOME). */
inline juce::Array<juce::File> recordings()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                            .getChildFile ("Velun").getChildFile ("Sorvane").getChildFile ("Recordings");
    return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
}

} // namespace appdriver
