// OUT as the user names it, end to end through the tool: every format it writes reads back as
// the WAV render; a write that fails in its last bytes, or a signal mid-render, leaves the old
// OUT whole and nothing beside it; a replaced OUT keeps its mode, group and symlink; and each
// refusal says why.
#include "plugin/ProcessorFixture.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <iomanip>
#include <memory>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using vlk::test::Run;

std::vector<std::string> toolCommand (const juce::StringArray& args)
{
    std::vector<std::string> words { VLK_RENDER_TOOL };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());
    return words;
}

std::vector<char*> argvOf (std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    return argv;
}

// How the child that runs the tool is set up.
struct ChildSetup
{
    rlim_t fileSizeLimit = RLIM_INFINITY; // bytes
    // Run as a user without root's rights: as `nobody` when the tests run as root (root may
    // write any file, so a refusal needs another user), else as the user running the tests.
    bool ordinaryUser = false;
};

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// The tool run in a child of our own, so that it can take a file size limit in bytes or
// another user's identity: its exit code (-1 when it did not exit) and its output.
Run runTool (const juce::StringArray& args, const ChildSetup& setup = {})
{
    auto words = toolCommand (args);
    auto argv = argvOf (words);
    const auto* nobody = ::getpwnam ("nobody");
    const uid_t nobodyUid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t nobodyGid = nobody != nullptr ? nobody->pw_gid : 65534;

    int pipe[2];
    if (::pipe2 (pipe, O_CLOEXEC) != 0)
        return { -1, "no pipe" };
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        ::dup2 (pipe[1], 1);
        ::dup2 (pipe[1], 2);
        const rlimit limit { setup.fileSizeLimit, setup.fileSizeLimit };
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (125);
        if (setup.ordinaryUser && runsAsRoot() &&
            (::setgroups (0, nullptr) != 0 || ::setgid (nobodyGid) != 0 || ::setuid (nobodyUid) != 0))
            ::_exit (125);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (pipe[1]);
    juce::MemoryOutputStream output;
    char piece[4096];
    for (ssize_t n; (n = ::read (pipe[0], piece, sizeof (piece))) != 0;)
        if (n > 0)
            output.write (piece, (size_t) n);
        else if (errno != EINTR)
            break;
    ::close (pipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid)
        return { -1, "could not run " + juce::String (VLK_RENDER_TOOL) };
    return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, output.toString() };
}

// What a reader of the framework reads back: the format's name and the samples.
struct ReadBack
{
    juce::String format;
    juce::AudioBuffer<float> audio;
};

ReadBack readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    ReadBack back { reader->getFormatName(), { (int) reader->numChannels, (int) reader->lengthInSamples } };
    reader->read (&back.audio, 0, back.audio.getNumSamples(), 0, true, true);
    return back;
}

// A file's permission bits as ls -l's octal ("0640"); empty when there is no file.
juce::String modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    std::ostringstream octal;
    octal << std::oct << std::setw (4) << std::setfill ('0') << (info.st_mode & 07777);
    return octal.str();
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (entry.getFileName());
    names.sort (false);
    return names;
}

class RenderOutput : public ::testing::Test
{
protected:
    vlk::test::TempFolder temp;
    // IN and the renders to compare with apart from OUT's folder, which holds only OUT.
    const juce::File inputs = temp.path.getChildFile ("inputs"), folder = temp.path.getChildFile ("out");
    const juce::File in = inputs.getChildFile ("take.wav");

    void SetUp() override
    {
        ASSERT_TRUE (inputs.createDirectory());
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (vlk::test::writeWav (in, vlk::test::sungVowel ({}, 48000.0, 48000), 48000.0));
    }

    // The render of IN as a WAV file, to compare with.
    juce::File wavRender()
    {
        const auto file = inputs.getChildFile ("render.wav");
        if (! file.existsAsFile())
        {
            const auto run = runTool ({ in.getFullPathName(), file.getFullPathName() });
            EXPECT_EQ (run.exitCode, 0) << run.output;
        }
        return file;
    }
};
} // namespace

// Every format the README names is written, and holds what the WAV render holds: the lossless
// ones sample for sample at 24 bits, Ogg Vorbis within what its encoding loses.
TEST_F (RenderOutput, EveryFormatItWritesReadsBackAsTheWavRender)
{
    const auto reference = readBack (wavRender());
    ASSERT_EQ (reference.audio.getNumChannels(), 2);
    ASSERT_GE (reference.audio.getNumSamples(), 48000);

    struct Case
    {
        const char* name;
        const char* format;
        bool lossless;
    };
    const Case cases[] {
        { "out.aiff", "AIFF file", true },       { "out.aif", "AIFF file", true },  { "out.flac", "FLAC file", true },
        { "out.ogg", "Ogg-Vorbis file", false }, { "OUT.FLAC", "FLAC file", true },
    };
    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile (c.name);
        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << c.name << "\n" << run.output;
        EXPECT_TRUE (run.output.contains ("wrote " + out.getFullPathName())) << run.output;

        const auto back = readBack (out);
        EXPECT_EQ (back.format, c.format) << c.name;
        ASSERT_EQ (back.audio.getNumChannels(), 2) << c.name;
        ASSERT_EQ (back.audio.getNumSamples(), reference.audio.getNumSamples()) << c.name;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* got = back.audio.getReadPointer (ch);
            const auto* want = reference.audio.getReadPointer (ch);
            if (c.lossless)
            {
                EXPECT_TRUE (std::equal (got, got + back.audio.getNumSamples(), want)) << c.name << " channel " << ch;
                continue;
            }
            // What the encoding changed, at least 30 dB below the render itself.
            double signal = 0.0, difference = 0.0;
            for (int i = 0; i < back.audio.getNumSamples(); ++i)
            {
                signal += (double) want[i] * want[i];
                difference += ((double) got[i] - want[i]) * ((double) got[i] - want[i]);
            }
            const double snrDb = 10.0 * std::log10 (signal / std::max (difference, 1e-30));
            RecordProperty ("oggSnrDb", juce::String (snrDb, 1).toStdString());
            EXPECT_GT (snrDb, 30.0) << c.name << " channel " << ch;
        }
        EXPECT_EQ (namesIn (folder), juce::StringArray { out.getFileName() }) << c.name; // no temporary left
        out.deleteFile();
    }
}

// Renders into an existing OUT keep its mode and, where the user may set it, its group.
TEST_F (RenderOutput, AReplacedOutputKeepsItsModeAndGroup)
{
    // A group other than ours that we may give a file: any when root, else one we belong to.
    gid_t otherGroup = ::getegid();
    if (runsAsRoot())
    {
        const auto* nogroup = ::getgrnam ("nogroup");
        otherGroup = nogroup != nullptr ? nogroup->gr_gid : 65534;
    }
    else
    {
        gid_t groups[64];
        const int count = ::getgroups (64, groups);
        for (int i = 0; i < count; ++i)
            if (groups[i] != ::getegid())
                otherGroup = groups[i];
    }

    const auto out = folder.getChildFile ("out.wav");
    for (const auto* mode : { "0600", "0640", "0755", "0660", "0604" })
    {
        ASSERT_TRUE (out.replaceWithText ("the old take"));
        ASSERT_EQ (::chown (out.getFullPathName().toRawUTF8(), (uid_t) -1, otherGroup), 0);
        ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), (mode_t) std::stoi (mode, nullptr, 8)), 0);

        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (modeOf (out), mode);
        struct stat info
        {
        };
        ASSERT_EQ (::stat (out.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_gid, otherGroup) << mode;
        EXPECT_EQ (readBack (out).audio.getNumChannels(), 2);
        EXPECT_EQ (namesIn (folder), juce::StringArray { "out.wav" });
    }
}

// A symlink at OUT is written through: its target holds the render and the link stays, pointing
// where it pointed (to a file there was, or to one the render creates).
TEST_F (RenderOutput, ASymlinkAtOutputIsWrittenThrough)
{
    juce::MemoryBlock rendered;
    ASSERT_TRUE (wavRender().loadFileAsData (rendered));
    const auto targets = temp.path.getChildFile ("targets");
    ASSERT_TRUE (targets.createDirectory());
    ASSERT_TRUE (targets.getChildFile ("take.wav").replaceWithText ("the old take"));
    ASSERT_EQ (::chmod (targets.getChildFile ("take.wav").getFullPathName().toRawUTF8(), 0640), 0);

    struct Case
    {
        const char* link;
        const char* pointsTo;
        const char* target;
    };
    const Case cases[] {
        { "relative.wav", "../targets/take.wav", "take.wav" },
        { "absolute.wav", nullptr, "take.wav" },
        { "dangling.wav", "../targets/new.wav", "new.wav" },
    };
    for (const auto& c : cases)
    {
        const auto link = folder.getChildFile (c.link);
        const auto target = targets.getChildFile (c.target);
        const std::string pointsTo = c.pointsTo != nullptr ? c.pointsTo : target.getFullPathName().toStdString();
        ASSERT_EQ (::symlink (pointsTo.c_str(), link.getFullPathName().toRawUTF8()), 0);
        const auto before = modeOf (target);

        const auto run = runTool ({ in.getFullPathName(), link.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << c.link << "\n" << run.output;
        EXPECT_TRUE (link.isSymbolicLink()) << c.link;
        char text[4096] {};
        EXPECT_EQ (std::string (text, (size_t) std::max<ssize_t> (
                                          0, ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text)))),
                   pointsTo);
        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written)) << c.link;
        EXPECT_TRUE (written == rendered) << c.link;
        if (before.isNotEmpty())
        {
            EXPECT_EQ (modeOf (target), before) << c.link;
        }
        EXPECT_EQ (namesIn (folder), juce::StringArray { c.link }) << c.link;
        ASSERT_TRUE (link.deleteFile());
    }
    EXPECT_EQ (namesIn (targets), (juce::StringArray { "new.wav", "take.wav" })); // no temporary left
}

// What the tool cannot or may not write is refused before the render, in one line that says
// why, and whatever stood at OUT is left as it was.
TEST_F (RenderOutput, RefusalsSayWhyAndLeaveWhatStands)
{
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const juce::String written =
        "the tool writes WAV (.wav .bwf), AIFF (.aiff .aif), FLAC (.flac) and Ogg-Vorbis (.ogg)";

    // The folder is open to all, so only the read-only file's own mode keeps another user from
    // replacing it.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::chmod (inputs.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (temp.path.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (folder.getChildFile ("read-only.wav").replaceWithText ("the old take"));
    ASSERT_EQ (::chmod (path ("read-only.wav").toRawUTF8(), 0444), 0);
    ASSERT_TRUE (folder.getChildFile ("closed").createDirectory());
    ASSERT_EQ (::chmod (path ("closed").toRawUTF8(), 0555), 0);
    ASSERT_TRUE (folder.getChildFile ("old.mp3").replaceWithText ("the old take"));

    // The refusals for another user need the tool to be theirs to run.
    const bool ordinaryUserRuns = runTool ({ "--help" }, { RLIM_INFINITY, true }).exitCode == 0;

    struct Case
    {
        juce::String out;
        juce::String line;
        bool ordinaryUser = false;
    };
    const Case cases[] {
        { path ("old.mp3"), "render: output " + path ("old.mp3") + ": cannot write MP3 files; " + written },
        { path ("out.xyz"), "render: output " + path ("out.xyz") + ": cannot write .xyz files; " + written },
        { path ("out"), "render: output " + path ("out") + ": no extension names its format; " + written },
        { path ("nodir/sub/x.wav"), "render: cannot write " + path ("nodir/sub/x.wav") + ": the folder " +
                                        path ("nodir/sub") + " does not exist (No such file or directory)" },
        { path ("read-only.wav"), "render: output " + path ("read-only.wav") + " is read-only (Permission denied)",
          true },
        { path ("closed/x.wav"),
          "render: cannot write " + path ("closed/x.wav") + ": no permission to write in the folder " +
              path ("closed") + " (Permission denied)",
          true },
    };
    juce::StringArray untested;
    for (const auto& c : cases)
    {
        if (c.ordinaryUser && ! ordinaryUserRuns)
        {
            untested.add (c.out);
            continue;
        }
        const auto run = runTool ({ in.getFullPathName(), c.out }, { RLIM_INFINITY, c.ordinaryUser });
        EXPECT_EQ (run.exitCode, 1) << c.out << "\n" << run.output;
        EXPECT_EQ (run.output.trimEnd(), c.line);
    }
    EXPECT_EQ (folder.getChildFile ("read-only.wav").loadFileAsString(), "the old take");
    EXPECT_EQ (modeOf (folder.getChildFile ("read-only.wav")), "0444");
    EXPECT_EQ (folder.getChildFile ("old.mp3").loadFileAsString(), "the old take");
    EXPECT_EQ (namesIn (folder), (juce::StringArray { "closed", "old.mp3", "read-only.wav" }));
    EXPECT_EQ (namesIn (folder.getChildFile ("closed")), juce::StringArray());
    ::chmod (path ("closed").toRawUTF8(), 0755); // for the folder's removal
    if (! untested.isEmpty())
        GTEST_SKIP() << "as root, the refusals of another user's files need the tool to run as nobody, which cannot "
                        "run it from where it was built; untested: "
                     << untested.joinIntoString (", ");
}

// A write that fails in its last bytes (the file size limit inside the last block the writer
// holds, the header's rewrite at the front still within it) fails the run with the system's
// reason and leaves the old OUT byte for byte; at the render's exact size the limit is no
// failure. In every format, as each completes its file differently.
TEST_F (RenderOutput, AWriteThatFailsInItsLastBytesLeavesTheOldOutput)
{
    struct Case
    {
        const char* extension;
        std::vector<rlim_t> shortBy; // bytes short of the whole render
    };
    const Case cases[] {
        { ".wav", { 0, 1, 2, 3, 4, 100, 512, 4096, 8192, 30000 } },
        { ".aiff", { 0, 1, 4096 } },
        { ".flac", { 0, 1, 4096 } },
        { ".ogg", { 0, 1, 4096 } },
    };
    const auto out = folder.getChildFile ("out");
    for (const auto& [extension, shortBys] : cases)
    {
        const auto render = inputs.getChildFile (juce::String ("whole") + extension);
        const auto whole = runTool ({ in.getFullPathName(), render.getFullPathName() });
        ASSERT_EQ (whole.exitCode, 0) << whole.output;
        const auto size = (rlim_t) render.getSize();
        const auto target = out.withFileExtension (extension);

        for (const auto shortBy : shortBys)
        {
            ASSERT_TRUE (target.replaceWithText ("the old take"));
            const auto run = runTool ({ in.getFullPathName(), target.getFullPathName() }, { size - shortBy });
            const auto what = juce::String (extension) + " short by " + juce::String ((int) shortBy) + " of " +
                              juce::String ((int) size) + " bytes";
            if (shortBy == 0)
            {
                EXPECT_EQ (run.exitCode, 0) << what << "\n" << run.output;
                EXPECT_EQ (target.getSize(), render.getSize()) << what;
            }
            else
            {
                EXPECT_EQ (run.exitCode, 1) << what << "\n" << run.output;
                EXPECT_EQ (run.output.trimEnd(),
                           "render: write failed: " + target.getFullPathName() + " (File too large)")
                    << what;
                EXPECT_EQ (target.loadFileAsString(), "the old take") << what;
            }
            EXPECT_EQ (namesIn (folder), juce::StringArray { target.getFileName() }) << what;
        }
        target.deleteFile();
    }
}

namespace
{
// The tool started with default signal dispositions and its output thrown away.
pid_t startTool (const juce::StringArray& args)
{
    auto words = toolCommand (args);
    auto argv = argvOf (words);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&defaults, signal);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (::posix_spawn (&pid, argv[0], &quiet, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&quiet);
    posix_spawnattr_destroy (&attributes);
    return pid;
}
} // namespace

// Ctrl-C, a kill or a closed terminal mid-render: the temporary (named as the tool's, hidden
// beside OUT) is removed, the old OUT kept, and the signal ends the tool.
TEST_F (RenderOutput, ASignalMidRenderLeavesTheOldOutputAndNothingElse)
{
    // Two minutes of stereo: a render long enough to be caught in the middle.
    const auto take = vlk::test::writePcmWav (inputs.getChildFile ("long.wav"), 2, 48000, 120 * 48000);
    const auto out = folder.getChildFile ("out.wav");
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        ASSERT_TRUE (out.replaceWithText ("the old take"));
        const pid_t pid = startTool ({ take.getFullPathName(), out.getFullPathName() });
        ASSERT_GT (pid, 0);

        // Signalled once its temporary holds a megabyte of the render.
        juce::String temporary;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (temporary.isEmpty() && std::chrono::steady_clock::now() < giveUp)
        {
            for (const auto& entry : folder.findChildFiles (juce::File::findFiles, false, ".*"))
                if (entry.getSize() > (1 << 20))
                    temporary = entry.getFileName();
            if (temporary.isEmpty())
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ::kill (pid, temporary.isNotEmpty() ? signal : SIGKILL);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (temporary.isNotEmpty()) << "no temporary grew beside OUT";

        EXPECT_TRUE (temporary.startsWith (".out.wav.render-") && temporary.endsWith (".tmp")) << temporary;
        // Ended by the signal itself, which a shell reports as 128 + the signal.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal)
            << "signal " << signal << ": status " << status;
        EXPECT_EQ (out.loadFileAsString(), "the old take") << signal;
        EXPECT_EQ (namesIn (folder), juce::StringArray { "out.wav" }) << signal;
    }
}
