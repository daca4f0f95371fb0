// OUT as the user names it, end to end through the tool: every format it writes reads back as
// the WAV render; a write that fails in its last bytes, a signal mid-render, memory running out
// on a worker thread or IN cut while it is read leaves the old OUT whole and nothing beside it;
// a replaced OUT keeps its mode, group and symlink, a new one takes the umask; the folder is
// synced after the rename; paths are found as the system finds them and names written byte for
// byte as typed, however long; and each refusal says why, before the render where it can.
#include "RenderRuns.h"
#include "platform/OpenedAudioFile.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iomanip>
#include <iterator>
#include <memory>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace vlk::test;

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

class RenderOutput : public RenderFolders
{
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

// Every path the user names is the file the system names by it, relative to the working folder:
// a symlink and ".." are followed as the kernel follows them (cp and sox write there too), a
// folder the system cannot find is refused with its reason in each option's words, and a path
// that names a folder (a trailing slash, "." or "..") is never taken for the file before it.
TEST_F (RenderOutput, PathsAreFoundAsTheSystemFindsThem)
{
    const auto rendered = bytesOf (wavRender().getFullPathName().toStdString());
    const auto work = temp.path.getChildFile ("work");
    ASSERT_TRUE (work.getChildFile ("proj").getChildFile ("takes").createDirectory());
    const auto w = realPath (work);
    ASSERT_FALSE (w.empty());
    ASSERT_EQ (::symlink ("proj/takes", (w + "/t").c_str()), 0);
    ASSERT_TRUE (in.copyFileTo (work.getChildFile ("proj").getChildFile ("take.wav")));
    writeBytes (w + "/mix.wav", "another file");
    writeBytes (w + "/afile", "a file, no folder");
    const auto take = in.getFullPathName().toStdString();

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string line; // the failure's one line, or a line of a run that succeeds
    };
    const Case cases[] {
        // t is proj/takes, so t/.. is proj: where the system goes, not where the text seems to.
        { { take, "t/../mix.wav" }, 0, "wrote " + w + "/proj/mix.wav" },
        { { "t/../take.wav", "t/../from-take.wav" }, 0, "wrote " + w + "/proj/from-take.wav" },
        { { take, "t/../state-run.wav", "--save-state", "t/../song.state" },
          0,
          "state: saved to " + w + "/proj/song.state" },
        // No folder there for the system: in each option's words for a missing one.
        { { take, "nodir/../o.wav" },
          1,
          "render: cannot write " + w + "/nodir/../o.wav: the folder " + w +
              "/nodir/.. does not exist (No such file or directory)" },
        { { take, "afile/../o.wav" },
          1,
          "render: cannot write " + w + "/afile/../o.wav: the folder " + w +
              "/afile/.. does not exist (Not a directory)" },
        { { "nodir/../take.wav", "o.wav" },
          1,
          "render: no such file: " + w + "/nodir/../take.wav (No such file or directory)" },
        { { "afile/../take.wav", "o.wav" }, 1, "render: no such file: " + w + "/afile/../take.wav (Not a directory)" },
        { { take, "o.wav", "--reference", "afile/../ref.wav" },
          1,
          "render: no such reference file: " + w + "/afile/../ref.wav (Not a directory)" },
        { { take, "o.wav", "--load-state", "nodir/../song.state" },
          1,
          "render: no such state file: " + w + "/nodir/../song.state (No such file or directory)" },
        { { take, "o.wav", "--save-state", "nodir/../song.state" },
          1,
          "render: cannot write the state to " + w + "/nodir/../song.state: the folder " + w +
              "/nodir/.. does not exist (No such file or directory)" },
        // A path that names a folder: open(2) with O_CREAT says EISDIR, or ENOTDIR where a file
        // stands before the slash; a reader meets the folder or the reason there is none.
        { { take, "o.wav/" }, 1, "render: cannot write " + w + "/o.wav/ (Is a directory)" },
        { { take, "afile/" }, 1, "render: cannot write " + w + "/afile/ (Not a directory)" },
        { { take, "proj/." }, 1, "render: cannot write " + w + "/proj/. (Is a directory)" },
        { { take, "proj/.." }, 1, "render: cannot write " + w + "/proj/.. (Is a directory)" },
        { { "proj/take.wav/", "o.wav" }, 1, "render: no such file: " + w + "/proj/take.wav/ (Not a directory)" },
        { { "proj/", "o.wav" }, 1, "render: input " + w + "/proj/ is a directory, not a regular file" },
        { { take, "o.wav", "--save-state", "o.state/" },
          1,
          "render: cannot write the state to " + w + "/o.state/ (Is a directory)" },
        { { take, "o.wav", "--snapshot", "o.png/" },
          1,
          "render: cannot write the snapshot to " + w + "/o.png/ (Is a directory)" },
        { { take, "o.wav", "--snapshot", "nodir/../o.png" },
          1,
          "render: cannot write the snapshot to " + w + "/nodir/../o.png: the folder " + w +
              "/nodir/.. does not exist (No such file or directory)" },
    };
    ChildSetup inWork;
    inWork.workingFolder = w;
    for (const auto& c : cases)
    {
        std::string what;
        for (const auto& arg : c.args)
            what += " " + arg;
        const auto run = runToolBytes (c.args, inWork);
        EXPECT_EQ (run.exitCode, c.exitCode) << what << "\n" << run.output;
        if (c.exitCode != 0)
        {
            EXPECT_EQ (juce::String (run.output).trimEnd().toStdString(), c.line) << what;
        }
        else
        {
            EXPECT_NE (run.output.find (c.line + "\n"), std::string::npos) << what << "\n" << run.output;
        }
    }

    EXPECT_TRUE (bytesOf (w + "/mix.wav") == "another file");
    EXPECT_TRUE (bytesOf (w + "/afile") == "a file, no folder");
    EXPECT_TRUE (bytesOf (w + "/proj/mix.wav") == rendered);
    EXPECT_TRUE (bytesOf (w + "/proj/from-take.wav") == rendered);
    EXPECT_TRUE (bytesOf (w + "/proj/state-run.wav") == rendered);
    EXPECT_FALSE (bytesOf (w + "/proj/song.state").empty());
    EXPECT_EQ (rawNamesIn (w), (std::vector<std::string> { "afile", "mix.wav", "proj", "t" }));
    EXPECT_EQ (rawNamesIn (w + "/proj"), (std::vector<std::string> { "from-take.wav", "mix.wav", "song.state",
                                                                     "state-run.wav", "take.wav", "takes" }));
    EXPECT_TRUE (rawNamesIn (w + "/proj/takes").empty());
}

// A name need not be UTF-8 (a Latin-1 name, say): OUT is written under exactly the bytes typed,
// in the format its extension's bytes name, and IN under such a name is read.
TEST_F (RenderOutput, NamesThatAreNotUtf8AreWrittenAsTyped)
{
    const auto rendered = bytesOf (wavRender().getFullPathName().toStdString());
    const auto dir = realPath (folder);
    ASSERT_FALSE (dir.empty());
    for (const std::string name : { "caf\xe9.wav", "\xe9\xe9\xe9\xe9.wav", "\xff\xfe.wav", "na\xefve.WAV" })
    {
        const auto out = dir + "/" + name;
        const auto run = runToolBytes ({ in.getFullPathName().toStdString(), out });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_NE (run.output.find ("wrote " + out + "\n"), std::string::npos) << run.output;
        EXPECT_EQ (rawNamesIn (dir), std::vector<std::string> { name });
        EXPECT_TRUE (bytesOf (out) == rendered) << run.output;
        ::unlink (out.c_str());
    }

    // Another format by its extension, and IN read under a name of the same kind.
    const std::string flac = dir + "/\xe9t\xe9.flac", take = dir + "/pri\xe8re.wav";
    ASSERT_TRUE (std::filesystem::copy_file (in.getFullPathName().toStdString(), take));
    auto run = runToolBytes ({ take, flac });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    std::error_code renamed;
    std::filesystem::rename (flac, dir + "/plain.flac", renamed);
    EXPECT_FALSE (renamed) << renamed.message();
    EXPECT_EQ (readBack (folder.getChildFile ("plain.flac")).format, "FLAC file");
    EXPECT_EQ (rawNamesIn (dir), (std::vector<std::string> { "plain.flac", "pri\xe8re.wav" }));
    ::unlink (take.c_str());

    // An extension that is not UTF-8 names no format, and says so in its own bytes.
    run = runToolBytes ({ in.getFullPathName().toStdString(), dir + "/x.w\xe1v" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output, "render: output " + dir +
                               "/x.w\xe1v: cannot write .w\xe1v files; the tool writes WAV (.wav "
                               ".bwf), AIFF (.aiff .aif), FLAC (.flac) and Ogg-Vorbis (.ogg)\n");
    EXPECT_EQ (rawNamesIn (dir), std::vector<std::string> { "plain.flac" });
}

// Any name the folder takes is written, up to its longest (255 bytes here): the temporary's
// name, OUT's with 19 bytes around it, cuts OUT's short where the whole would not fit, at a
// character's start where the name is UTF-8. A name longer than the folder takes is refused
// before the render.
TEST_F (RenderOutput, AnyNameTheFolderTakesIsWritten)
{
    const auto rendered = bytesOf (wavRender().getFullPathName().toStdString());
    const auto dir = realPath (folder);
    const auto longest = (size_t)::pathconf (dir.c_str(), _PC_NAME_MAX);
    ASSERT_GE (longest, 64u);
    const auto ascii = [] (size_t bytes) { return std::string (bytes - 4, 'a') + ".wav"; };
    std::string accented = "a"; // then two-byte characters, the cut falling inside one
    while (accented.size() + 2 + 4 <= longest)
        accented += "\xc3\xa9";
    accented += ".wav";
    const std::string latin1 = std::string (longest - 4, '\xe9') + ".wav";

    const auto log = inputs.getChildFile ("calls.log").getFullPathName().toStdString();
    ChildSetup logged;
    if (! kSanitized)
        logged.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM, "VLK_SHIM_LOG=" + log };
    for (const auto& name :
         { ascii (longest - 19), ascii (longest - 18), ascii (longest - 5), ascii (longest), accented, latin1 })
    {
        ::unlink (log.c_str());
        const auto out = dir + "/" + name;
        const auto run = runToolBytes ({ in.getFullPathName().toStdString(), out }, logged);
        EXPECT_EQ (run.exitCode, 0) << name.size() << " bytes\n" << run.output;
        EXPECT_EQ (rawNamesIn (dir), std::vector<std::string> { name }) << name.size() << " bytes";
        EXPECT_TRUE (bytesOf (out) == rendered) << name.size() << " bytes";
        ::unlink (out.c_str());
        if (kSanitized)
            continue;

        // The temporary's name, as it was renamed over OUT.
        std::string temporary;
        for (const auto& call : shimCalls (log))
            if (call.size() == 3 && call[0] == "rename" && call[2] == out)
                temporary = call[1].substr (call[1].rfind ('/') + 1);
        ASSERT_FALSE (temporary.empty()) << name.size() << " bytes";
        EXPECT_LE (temporary.size(), longest) << temporary;
        EXPECT_EQ (temporary.size(), std::min (name.size() + 19, longest) - (name == accented ? 1 : 0)) << temporary;
        const auto stem = temporary.substr (1, temporary.size() - 19);
        EXPECT_EQ (temporary[0], '.');
        EXPECT_EQ (name.compare (0, stem.size(), stem), 0) << temporary;
        EXPECT_EQ (temporary.compare (temporary.size() - 18, 8, ".render-"), 0) << temporary;
        EXPECT_EQ (temporary.compare (temporary.size() - 4, 4, ".tmp"), 0) << temporary;
        if (name != latin1)
        {
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (temporary.data(), (int) temporary.size())) << temporary;
        }
    }

    const auto tooLong = dir + "/" + ascii (longest + 1);
    const auto run = runToolBytes ({ in.getFullPathName().toStdString(), tooLong });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.output, "render: cannot write " + tooLong + " (File name too long)\n");
    EXPECT_TRUE (rawNamesIn (dir).empty());
}

// A new OUT takes what the umask leaves of 0666, as cp, sox and ffmpeg make it.
TEST_F (RenderOutput, ANewOutputTakesWhatTheUmaskLeaves)
{
    const auto out = folder.getChildFile ("new.wav");
    const std::pair<int, const char*> cases[] {
        { 0002, "0664" }, { 0000, "0666" }, { 0022, "0644" }, { 0077, "0600" }, { 0027, "0640" }
    };
    for (const auto& [mask, mode] : cases)
    {
        ChildSetup setup;
        setup.umask = mask;
        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() }, setup);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (modeOf (out), juce::String (mode)) << "umask 0" << std::oct << mask;
        ASSERT_TRUE (out.deleteFile());
    }
}

// The rename is made durable: the folder is synced after it. A file system that cannot sync a
// folder (EINVAL) is no failure; a sync that fails is, after the file was replaced.
TEST_F (RenderOutput, TheFolderIsSyncedAfterTheRename)
{
    if (kSanitized)
        GTEST_SKIP() << "the shim cannot be loaded into a sanitized tool";
    const auto dir = realPath (folder);
    const auto out = dir + "/out.wav";
    const auto log = inputs.getChildFile ("calls.log").getFullPathName().toStdString();
    ChildSetup setup;
    setup.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM, "VLK_SHIM_LOG=" + log };
    auto run = runTool ({ in.getFullPathName(), juce::String (out) }, setup);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto calls = shimCalls (log);
    const auto renamed =
        std::find_if (calls.begin(), calls.end(),
                      [&] (const auto& call) { return call.size() == 3 && call[0] == "rename" && call[2] == out; });
    ASSERT_NE (renamed, calls.end());
    const auto temporary = (*renamed)[1];
    EXPECT_NE (std::find (calls.begin(), renamed, std::vector<std::string> { "fsync", temporary }), renamed)
        << "the temporary is synced before the rename";
    EXPECT_NE (std::find (renamed, calls.end(), std::vector<std::string> { "fsync-folder", dir }), calls.end())
        << "the folder is synced after the rename";

    for (const auto& [failure, exitCode, line] :
         { std::tuple<const char*, int, std::string> { "22", 0, "wrote " + out },
           std::tuple<const char*, int, std::string> { "5", 1,
                                                       "render: cannot sync the folder " + dir + " after replacing " +
                                                           out + " (Input/output error)" } })
    {
        ASSERT_TRUE (folder.getChildFile ("out.wav").replaceWithText ("the old take"));
        auto failing = setup;
        failing.environment.push_back (std::string ("VLK_SHIM_FOLDER_SYNC=") + failure);
        run = runTool ({ in.getFullPathName(), juce::String (out) }, failing);
        EXPECT_EQ (run.exitCode, exitCode) << failure << "\n" << run.output;
        EXPECT_EQ (run.output.trimEnd().fromLastOccurrenceOf ("\n", false, false), juce::String (line)) << failure;
        EXPECT_TRUE (bytesOf (out) == bytesOf (wavRender().getFullPathName().toStdString())) << failure;
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), "out.wav") << failure;
    }
}

// In a sticky folder (/tmp) only a file's owner, the folder's or a process with CAP_FOWNER may
// replace the file: another user's is refused before the render, where the rename would have
// failed after all of it.
TEST_F (RenderOutput, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheRender)
{
    if (! runsAsRoot())
        GTEST_SKIP() << "another user's file needs root to make";
    if (runTool ({ "--help" }, { RLIM_INFINITY, true }).exitCode != 0)
        GTEST_SKIP() << "the tool cannot run as nobody from where it was built";
    const auto* nobody = ::getpwnam ("nobody");
    const uid_t nobodyUid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t nobodyGid = nobody != nullptr ? nobody->pw_gid : 65534;
    ASSERT_EQ (::chmod (temp.path.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (inputs.getFullPathName().toRawUTF8(), 0755), 0);
    const auto sticky = temp.path.getChildFile ("sticky");
    ASSERT_TRUE (sticky.createDirectory());
    ASSERT_EQ (::chmod (sticky.getFullPathName().toRawUTF8(), 01777), 0);
    const auto theirs = sticky.getChildFile ("theirs.wav"), mine = sticky.getChildFile ("mine.wav");
    ASSERT_TRUE (theirs.replaceWithText ("the old take"));
    ASSERT_EQ (::chmod (theirs.getFullPathName().toRawUTF8(), 0666), 0); // anyone may write it
    ASSERT_TRUE (mine.replaceWithText ("the old take"));
    ASSERT_EQ (::chown (mine.getFullPathName().toRawUTF8(), nobodyUid, nobodyGid), 0);

    // One line, before the preset's: nothing was rendered.
    auto run =
        runTool ({ in.getFullPathName(), theirs.getFullPathName(), "--preset", "Glass Lead" }, { RLIM_INFINITY, true });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.trimEnd(), "render: output " + theirs.getFullPathName() +
                                         " is another user's file in the sticky folder " + sticky.getFullPathName() +
                                         ", which only its owner may replace (Operation not permitted)");
    EXPECT_EQ (theirs.loadFileAsString(), "the old take");
    EXPECT_EQ (namesIn (sticky).joinIntoString (" "), "mine.wav theirs.wav");

    // Their own file in it they replace, and root replaces anyone's.
    run = runTool ({ in.getFullPathName(), mine.getFullPathName() }, { RLIM_INFINITY, true });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    run = runTool ({ in.getFullPathName(), theirs.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = bytesOf (wavRender().getFullPathName().toStdString());
    EXPECT_TRUE (bytesOf (mine.getFullPathName().toStdString()) == rendered);
    EXPECT_TRUE (bytesOf (theirs.getFullPathName().toStdString()) == rendered);
    EXPECT_EQ (namesIn (sticky).joinIntoString (" "), "mine.wav theirs.wav");
}

// What stands at OUT is judged by its type, never by opening it: a file the user may write but
// not read is replaced as cp would replace it, and a FIFO is refused without being opened (a
// writer waiting on it stays waiting).
TEST_F (RenderOutput, OutputIsJudgedByItsTypeUnopened)
{
    if (runTool ({ "--help" }, { RLIM_INFINITY, true }).exitCode != 0)
        GTEST_SKIP() << "the tool cannot run as nobody from where it was built";
    ASSERT_EQ (::chmod (temp.path.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (inputs.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto out = folder.getChildFile ("write-only.wav");
    ASSERT_TRUE (out.replaceWithText ("the old take"));
    if (runsAsRoot())
    {
        const auto* nobody = ::getpwnam ("nobody");
        ASSERT_EQ (::chown (out.getFullPathName().toRawUTF8(), nobody != nullptr ? nobody->pw_uid : 65534,
                            nobody != nullptr ? nobody->pw_gid : 65534),
                   0);
    }
    ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), 0200), 0);

    auto run = runTool ({ in.getFullPathName(), out.getFullPathName() }, { RLIM_INFINITY, true });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (modeOf (out), "0200");
    ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (bytesOf (out.getFullPathName().toStdString()) ==
                 bytesOf (wavRender().getFullPathName().toStdString()));
    ASSERT_TRUE (out.deleteFile());

    const auto fifo = folder.getChildFile ("fifo.wav").getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0666), 0);
    std::atomic<bool> opened { false };
    std::thread writer (
        [&]
        {
            const int fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_CLOEXEC); // waits for a reader
            opened = true;
            if (fd >= 0)
                ::close (fd);
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    run = runTool ({ in.getFullPathName(), fifo });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.trimEnd(), "render: output " + fifo + " is a FIFO, not a regular file");
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_FALSE (opened) << "the tool opened the FIFO";
    const int reader = ::open (fifo.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // lets the writer go
    writer.join();
    if (reader >= 0)
        ::close (reader);
    EXPECT_EQ (namesIn (folder).joinIntoString (" "), "fifo.wav");
}

// Memory that runs out on a worker thread ends the tool at once, as "out of memory" and exit
// code 1, and still removes OUT's temporary: the old OUT stays and nothing is left beside it.
TEST_F (RenderOutput, MemoryRunningOutOnAWorkerThreadLeavesTheOldOutputAndNothingElse)
{
    if (kSanitized)
        GTEST_SKIP() << "the shim cannot be loaded into a sanitized tool";
    const auto take = vlk::test::writePcmWav (inputs.getChildFile ("long.wav"), 2, 48000, 30 * 48000);
    const auto out = folder.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the old take"));
    ChildSetup setup;
    setup.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM, "VLK_SHIM_THROW_IN=" + realPath (folder) };
    const auto run = runTool ({ take.getFullPathName(), out.getFullPathName() }, setup);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.trimEnd(), "render: out of memory");
    EXPECT_EQ (out.loadFileAsString(), "the old take");
    EXPECT_EQ (namesIn (folder).joinIntoString (" "), "out.wav");
}

// IN cut in place while the tool reads it (by the shim, once IN is open and a compressed IN
// counted): the run ends saying so, whichever of the tool's readers meets the cut, the render's
// or LEARN's, and the old OUT stays whole with nothing beside it. A WAV file meets the cut as its
// bytes gone, a compressed one as its stream's early end; never as silence or a shorter take.
TEST_F (RenderOutput, AnInputCutWhileItIsReadEndsTheRunAndLeavesTheOldOutput)
{
    if (kSanitized)
        GTEST_SKIP() << "the shim cannot be loaded into a sanitized tool";
    if (! juce::File (vlk::test::kFfmpeg).existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
    // Four seconds: more than one of the pieces the tool reads IN in.
    const auto take = inputs.getChildFile ("take4.wav");
    ASSERT_TRUE (vlk::test::writeWav (take, vlk::test::sungVowel ({}, 48000.0, 4 * 48000), 48000.0));
    const auto flac = inputs.getChildFile ("take4.flac"), mp3 = inputs.getChildFile ("take4.mp3");
    ASSERT_EQ (vlk::test::encodeWithFfmpeg (take, { "-c:a", "flac" }, flac), "");
    ASSERT_EQ (vlk::test::encodeWithFfmpeg (take, { "-c:a", "libmp3lame", "-b:a", "192k" }, mp3), "");

    // Cut as OUT's temporary is made (at the render's first write), or as LEARN first reads past
    // the half that is kept.
    const struct
    {
        const char* name;
        juce::File source;
        juce::StringArray options;
        const char* at = "create";
    } cases[] {
        { "cut.wav", take, {} },
        { "cut.flac", flac, { "--block", "64,1000" } },
        { "cut.mp3", mp3, {} },
        { "learn.wav", take, { "--learn" }, "read" },
    };
    const auto out = folder.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = inputs.getChildFile (c.name);
        ASSERT_TRUE (c.source.copyFileTo (cut));
        const auto opened = vlk::platform::OpenedAudioFile::open (cut);
        ASSERT_NE (opened.reader, nullptr);
        const auto frames = opened.reader->lengthInSamples;
        ASSERT_TRUE (out.replaceWithText ("the old take"));
        ChildSetup setup;
        setup.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM,
                              "VLK_SHIM_CUT=" + cut.getFullPathName().toStdString() + ":" +
                                  std::to_string (cut.getSize() / 2),
                              std::string ("VLK_SHIM_CUT_AT=") + c.at };
        juce::StringArray args { cut.getFullPathName(), out.getFullPathName() };
        args.addArray (c.options);
        const auto run = runTool (args, setup);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output.trimEnd(), "render: input " + cut.getFullPathName() +
                                             " changed while it was read: it no longer holds the " +
                                             juce::String (frames) + " frames it held when opened");
        EXPECT_EQ (cut.getSize(), c.source.getSize() / 2) << "the shim cut IN";
        EXPECT_EQ (out.loadFileAsString(), "the old take");
        EXPECT_EQ (namesIn (folder).joinIntoString (" "), "out.wav");
    }
}
