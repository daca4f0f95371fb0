// The files of --save-state and --snapshot, end to end through the tool, written as OUT is (one
// writer for every file): any name the folder takes, byte for byte; what stands at the name
// replaced, written through or refused as at OUT; modes kept and the umask taken; a failure said
// in the option's words with the system's reason, the old file left whole; and everything that
// can be refused refused before the render. Then another user's symlink in a sticky folder,
// followed for no file the tool writes or reads.
#include "RenderRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace vlk::test;

// A file the tool writes besides OUT.
struct Saved
{
    const char* option;    // "--save-state"
    const char* extension; // ".state"
    const char* words;     // "the state", as its messages name it
    const char* said;      // the line that reports it written, up to its path
};

const Saved kState { "--save-state", ".state", "the state", "state: saved to " };
const Saved kSnapshot { "--snapshot", ".png", "the snapshot", "wrote snapshot " };

void PrintTo (const Saved& saved, std::ostream* out)
{
    *out << saved.option;
}

bool isSnapshot (const Saved& saved)
{
    return std::string (saved.option) == kSnapshot.option;
}

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The type bits of what stands at `path`, the link itself where one stands; 0 when nothing.
mode_t typeAt (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

std::string linkAt (const std::string& path)
{
    std::error_code error;
    return std::filesystem::read_symlink (path, error).string();
}

// The tool's files besides OUT, written by a run of IN into OUT (alone in its folder). The
// snapshot needs an X display.
class SavedFile : public RenderFolders, public ::testing::WithParamInterface<Saved>
{
protected:
    std::string places; // the saved files' folder, resolved
    std::string out;

    void SetUp() override
    {
        RenderFolders::SetUp();
        if (isSnapshot (GetParam()) && ! hasDisplay())
            GTEST_SKIP() << "a snapshot needs an X display (ctest gives the tests one)";
        places = realPath (temp.path) + "/places";
        ASSERT_EQ (::mkdir (places.c_str(), 0755), 0);
        out = realPath (folder) + "/out.wav";
    }

    // Names that are not UTF-8 are beyond the framework's removal, and a closed folder beyond
    // anyone's.
    void TearDown() override
    {
        if (places.empty())
            return;
        for (const auto& entry : std::filesystem::recursive_directory_iterator (places))
            if (entry.is_directory() && ! entry.is_symlink())
                ::chmod (entry.path().c_str(), 0755);
        std::filesystem::remove_all (places);
    }

    // `name` and the option's extension, in `places`.
    std::string at (const std::string& name) const { return places + "/" + name + GetParam().extension; }

    RawRun save (const std::string& path, const ChildSetup& setup = {}) const
    {
        return runToolBytes ({ in.getFullPathName().toStdString(), out, GetParam().option, path }, setup);
    }

    std::string refusal (const std::string& path, const std::string& why) const
    {
        return "render: cannot write " + std::string (GetParam().words) + " to " + path + why + "\n";
    }

    // Whether `bytes` are a whole state, or a whole PNG.
    bool holdsWhatItSaves (const std::string& bytes)
    {
        if (isSnapshot (GetParam()))
        {
            static const std::string head ("\x89PNG\r\n\x1a\n", 8), tail ("IEND\xae\x42\x60\x82", 8);
            return bytes.size() > 1000 && bytes.compare (0, head.size(), head) == 0 &&
                   bytes.compare (bytes.size() - tail.size(), tail.size(), tail) == 0;
        }
        return ! bytes.empty() && bytes == plainState();
    }

    // A state saved at a plain name, as every save of this run saves it.
    const std::string& plainState()
    {
        if (state.empty())
        {
            const auto file = inputs.getChildFile ("plain.state").getFullPathName().toStdString();
            const auto run =
                runToolBytes ({ in.getFullPathName().toStdString(),
                                inputs.getChildFile ("o.wav").getFullPathName().toStdString(), "--save-state", file });
            EXPECT_EQ (run.exitCode, 0) << run.output;
            state = bytesOf (file);
        }
        return state;
    }

    // The run said it wrote the file at `path`, and it is whole in `written` (a symlink's target).
    void expectSaved (const RawRun& run, const std::string& path, const std::string& what,
                      const std::string& written = {})
    {
        EXPECT_EQ (run.exitCode, 0) << what << "\n" << run.output;
        EXPECT_NE (run.output.find (GetParam().said + path + "\n"), std::string::npos) << what << "\n" << run.output;
        EXPECT_TRUE (holdsWhatItSaves (bytesOf (written.empty() ? path : written))) << what;
    }

    // Refused in one line before anything was rendered.
    void expectRefusedBeforeTheRender (const RawRun& run, const std::string& line, const std::string& what)
    {
        EXPECT_EQ (run.exitCode, 1) << what;
        EXPECT_EQ (run.output, line) << what;
        EXPECT_EQ (typeAt (out), 0u) << what << ": OUT was written";
    }

    // Refused once written, the render done and the old file whole.
    void expectFailedLeavingTheOld (const RawRun& run, const std::string& path, const std::string& line,
                                    const std::string& what)
    {
        EXPECT_EQ (run.exitCode, 1) << what;
        EXPECT_EQ (run.output.substr (run.output.rfind ('\n', run.output.size() - 2) + 1), line) << what;
        EXPECT_TRUE (bytesOf (path) == "the old file") << what;
        EXPECT_EQ (rawNamesIn (places), std::vector<std::string> { path.substr (places.size() + 1) }) << what;
    }

    // A run as a user without root's rights, who may read IN and write OUT.
    ChildSetup nobody;

    // Opens the folders to `nobody`; false where the tool cannot run as nobody.
    bool openToNobody()
    {
        nobody.ordinaryUser = true;
        if (runToolBytes ({ "--help" }, nobody).exitCode != 0)
            return false;
        for (const auto& [path, mode] : { std::pair (realPath (temp.path), 0755), std::pair (realPath (inputs), 0755),
                                          std::pair (places, 0755), std::pair (realPath (folder), 0777) })
            EXPECT_EQ (::chmod (path.c_str(), (mode_t) mode), 0) << path;
        return true;
    }

private:
    std::string state;
};
} // namespace

// A name is written as typed, byte for byte: names the framework's text would take for a
// character 0 (a Latin-1 letter before a plain byte, a lone continuation byte, an overlong
// zero), in a folder of such a name too, and names up to the longest the folder takes, whose
// temporary's name is cut to fit. A longer name is refused before the render.
TEST_P (SavedFile, AnyNameIsWrittenAsTyped)
{
    ASSERT_EQ (::mkdir ((places + "/\xc0lbum").c_str(), 0755), 0);
    const auto longest = (size_t)::pathconf (places.c_str(), _PC_NAME_MAX);
    const auto extension = std::string (GetParam().extension).size();
    std::vector<std::string> names { "voil\xe0", "\xc0lbum/take", "\xf0x", "\x80", "\xc0\x80", "caf\xc3\xa9" };
    for (const size_t bytes : { longest - 12, longest - 5, longest })
        names.push_back (std::string (bytes - extension, 'n'));
    for (const auto& name : names)
    {
        const auto path = at (name);
        const auto what = name + GetParam().extension + " (" + std::to_string (name.size() + extension) + " bytes)";
        expectSaved (save (path), path, what);
        const auto where = path.substr (0, path.rfind ('/'));
        std::vector<std::string> expected { path.substr (where.size() + 1) };
        if (where == places)
            expected.push_back ("\xc0lbum");
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (rawNamesIn (where), expected) << what;
        ::unlink (path.c_str());
        ::unlink (out.c_str());
    }

    const auto tooLong = at (std::string (longest + 1 - extension, 'n'));
    expectRefusedBeforeTheRender (save (tooLong), refusal (tooLong, " (File name too long)"), "a name too long");
    EXPECT_EQ (rawNamesIn (places), std::vector<std::string> { "\xc0lbum" });
}

// Only a regular file is replaced, as at OUT: a FIFO, a device or a folder at the name is refused
// before the render and left as it is, also where a symlink leads to it; a symlink to a file, or
// to none yet, is written through, the link kept.
TEST_P (SavedFile, WhatStandsAtTheNameIsWrittenThroughOrRefused)
{
    const auto device = places + "/null";
    const bool madeDevice = ::mknod (device.c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    const auto targets = places + "/targets";
    ASSERT_EQ (::mkdir (targets.c_str(), 0755), 0);
    writeBytes (targets + "/old" + GetParam().extension, "the old file");

    struct Case
    {
        const char* name;
        const char* linkTo;  // a symlink at the name to this, or nullptr
        mode_t stands;       // else this stands there: a FIFO or a folder
        const char* refused; // the words after "it", or nullptr where it is written
    };
    const Case cases[] {
        { "fifo", nullptr, S_IFIFO, "is a FIFO, not a regular file" },
        { "folder", nullptr, S_IFDIR, "is a directory, not a regular file" },
        { "to-device", "null", 0, "is a character device, not a regular file" },
        { "to-folder", "targets", 0, "is a directory, not a regular file" },
        { "to-file", nullptr, 0, nullptr },
        { "dangling", nullptr, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto path = at (c.name);
        std::string linkTo = c.linkTo != nullptr ? c.linkTo : "";
        if (std::string (c.name) == "to-file")
            linkTo = "targets/old" + std::string (GetParam().extension);
        if (std::string (c.name) == "dangling")
            linkTo = "targets/new" + std::string (GetParam().extension);
        if (linkTo == "null" && ! madeDevice)
            continue;
        if (! linkTo.empty())
            ASSERT_EQ (::symlink (linkTo.c_str(), path.c_str()), 0);
        else if (c.stands == S_IFIFO)
            ASSERT_EQ (::mkfifo (path.c_str(), 0666), 0);
        else
            ASSERT_EQ (::mkdir (path.c_str(), 0755), 0);
        const auto before = typeAt (path);

        const auto run = save (path);
        if (c.refused != nullptr)
        {
            expectRefusedBeforeTheRender (run, refusal (path, std::string (": it ") + c.refused), c.name);
        }
        else
        {
            expectSaved (run, path, c.name, places + "/" + linkTo);
            ::unlink (out.c_str());
        }
        EXPECT_EQ (typeAt (path), before) << c.name;
        EXPECT_EQ (linkAt (path), linkTo) << c.name;
    }
    if (madeDevice)
    {
        EXPECT_EQ (typeAt (device), (mode_t) S_IFCHR);
    }
    EXPECT_EQ (rawNamesIn (targets), (std::vector<std::string> { "new" + std::string (GetParam().extension),
                                                                 "old" + std::string (GetParam().extension) }));
    if (! madeDevice)
        GTEST_SKIP() << "no device node could be made here (mknod needs root): the link to a device is untested";
}

// A replaced file keeps its mode, a new one takes what the umask leaves of 0666, and a user's
// own read-only file is refused before the render, as a shell refuses it.
TEST_P (SavedFile, ModesAreKeptAndTheUmaskTaken)
{
    const auto path = at ("song");
    for (const char* mode : { "0600", "0755", "0640" })
    {
        writeBytes (path, "the old file");
        ASSERT_EQ (::chmod (path.c_str(), (mode_t) std::stoi (mode, nullptr, 8)), 0);
        expectSaved (save (path), path, mode);
        EXPECT_EQ (modeOf (juce::File (path)), juce::String (mode));
        ::unlink (out.c_str());
    }
    ::unlink (path.c_str());
    for (const auto& [mask, mode] : { std::pair (0002, "0664"), std::pair (0077, "0600"), std::pair (0022, "0644") })
    {
        ChildSetup setup;
        setup.umask = mask;
        expectSaved (save (path, setup), path, mode);
        EXPECT_EQ (modeOf (juce::File (path)), juce::String (mode));
        ::unlink (path.c_str());
        ::unlink (out.c_str());
    }

    if (! openToNobody())
        GTEST_SKIP() << "the tool cannot run as nobody from where it was built: the read-only file is untested";
    writeBytes (path, "the old file");
    if (runsAsRoot())
    {
        ASSERT_EQ (::chown (path.c_str(), nobodyUid(), nobodyGid()), 0);
    }
    ASSERT_EQ (::chmod (path.c_str(), 0444), 0);
    expectRefusedBeforeTheRender (save (path, nobody), refusal (path, ": it is read-only (Permission denied)"),
                                  "read-only");
    EXPECT_TRUE (bytesOf (path) == "the old file");
    EXPECT_EQ (modeOf (juce::File (path)), "0444");
}

// A place the file cannot go is refused before the render, with the system's reason: a missing
// folder, a folder the user may not write in, a name longer than the folder takes.
TEST_P (SavedFile, PlacesItCannotGoAreRefusedBeforeTheRender)
{
    const auto closed = places + "/closed";
    ASSERT_EQ (::mkdir (closed.c_str(), 0555), 0);
    const auto missing = at ("nodir/song"), longName = at (std::string (256, 'n'));
    expectRefusedBeforeTheRender (
        save (missing),
        refusal (missing, ": the folder " + places + "/nodir does not exist (No such file or directory)"), "missing");
    expectRefusedBeforeTheRender (save (longName), refusal (longName, " (File name too long)"), "too long");

    if (! openToNobody())
        GTEST_SKIP() << "the tool cannot run as nobody from where it was built: the closed folder is untested";
    const auto inClosed = closed + "/song" + GetParam().extension;
    expectRefusedBeforeTheRender (
        save (inClosed, nobody),
        refusal (inClosed, ": no permission to write in the folder " + closed + " (Permission denied)"), "closed");
    EXPECT_EQ (rawNamesIn (places), std::vector<std::string> { "closed" });
    EXPECT_TRUE (rawNamesIn (closed).empty());
}

// What goes wrong only as the file is written says why, in the option's words, and leaves the
// old file whole with nothing beside it: a full disk, a close that reports a lost write. A file
// system of short names (64 bytes, the shim's) takes every name that fits it.
TEST_P (SavedFile, FailuresWhileWritingSayWhyAndLeaveTheOldFile)
{
    if (kSanitized)
        GTEST_SKIP() << "the shim cannot be loaded into a sanitized tool";
    const auto path = at ("song");
    const std::pair<const char*, const char*> failures[] { { "VLK_SHIM_FULL=", "No space left on device" },
                                                           { "VLK_SHIM_CLOSE_FAILS=", "Input/output error" } };
    for (const auto& [setting, reason] : failures)
    {
        writeBytes (path, "the old file");
        ChildSetup failing;
        failing.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM, setting + places };
        const auto run = save (path, failing);
        expectFailedLeavingTheOld (run, path, refusal (path, std::string (" (") + reason + ")"), setting);
        // The state is saved before the render, the snapshot taken after it.
        EXPECT_EQ (typeAt (out), isSnapshot (GetParam()) ? (mode_t) S_IFREG : 0u) << setting;
        ::unlink (out.c_str());
    }
    ::unlink (path.c_str());

    ChildSetup shortNames;
    shortNames.environment = { "LD_PRELOAD=" VLK_RENDER_SHIM, "VLK_SHIM_SHORT_NAMES=" + places };
    const auto extension = std::string (GetParam().extension).size();
    for (const size_t bytes : { 60, 64 })
    {
        const auto name = at (std::string (bytes - extension, 'n'));
        expectSaved (save (name, shortNames), name, std::to_string (bytes) + " bytes");
        EXPECT_EQ (rawNamesIn (places), std::vector<std::string> { name.substr (places.size() + 1) });
        ::unlink (name.c_str());
        ::unlink (out.c_str());
    }
    const auto tooLong = at (std::string (65 - extension, 'n'));
    expectRefusedBeforeTheRender (save (tooLong, shortNames), refusal (tooLong, " (File name too long)"), "65 bytes");
}

INSTANTIATE_TEST_SUITE_P (StateAndSnapshot, SavedFile, ::testing::Values (kState, kSnapshot));

namespace
{
class SavedFiles : public RenderFolders
{
};
} // namespace

// Two options never write one file, where the later would replace the earlier: a state saved
// over OUT (the render replaces it), a snapshot over OUT or over a state (even through a link)
// are refused before the render. A state saved twice to one file is saved twice, the later
// save replacing the earlier.
TEST_F (SavedFiles, TwoOptionsNeverWriteOneFile)
{
    const auto dir = realPath (folder);
    const auto take = in.getFullPathName().toStdString(), out = dir + "/out.wav";
    ASSERT_EQ (::symlink ("out.wav", (dir + "/out-link.png").c_str()), 0);
    struct Case
    {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] {
        { { "--save-state", out },
          "render: cannot write the state to " + out + ": OUT is written there too; give each a file of its own" },
        { { "--save-state", dir + "/../out/out.wav" },
          "render: cannot write the state to " + out + ": OUT is written there too; give each a file of its own" },
        { { "--snapshot", dir + "/out-link.png" },
          "render: cannot write the snapshot to " + dir +
              "/out-link.png: OUT is written there too; give each a file of its own" },
        { { "--save-state", dir + "/song.png", "--snapshot", dir + "/song.png" },
          "render: cannot write the snapshot to " + dir +
              "/song.png: the state is saved there too; give each a file of its own" },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.insert (args.begin(), { take, out });
        const auto run = runToolBytes (args);
        EXPECT_EQ (run.exitCode, 1) << c.line;
        EXPECT_EQ (run.output, c.line + "\n");
        EXPECT_EQ (rawNamesIn (dir), std::vector<std::string> { "out-link.png" });
    }

    const auto state = dir + "/song.state";
    const auto run = runToolBytes (
        { take, out, "--save-state", state, "--preset", "Glass Lead", "--save-state", state, "--load-state", state });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("state: loaded " + state + ", preset Glass Lead\n"), std::string::npos) << run.output;
    EXPECT_EQ (rawNamesIn (dir), (std::vector<std::string> { "out-link.png", "out.wav", "song.state" }));
}

// Another user's symlink in a world-writable sticky folder (/tmp) is followed only where the
// kernel would follow it with fs.protected_symlinks on, whatever this machine's setting: a link
// planted there to a file of ours is refused before the render, as OUT, a state or a snapshot
// and as IN, a reference or a state to load, and the file it points to is left whole. Our own
// link there, and one the folder's owner made, lead on.
TEST_F (SavedFiles, AnotherUsersSymlinkInAStickyFolderIsNotFollowed)
{
    if (! runsAsRoot())
        GTEST_SKIP() << "another user's symlink needs root to make";
    const auto root = realPath (temp.path);
    const auto sticky = root + "/sticky", victim = root + "/victim", theirs = root + "/theirs";
    for (const auto& made : { sticky, victim, theirs })
        ASSERT_EQ (::mkdir (made.c_str(), 0755), 0);
    ASSERT_EQ (::chmod (sticky.c_str(), 01777), 0);
    ASSERT_EQ (::chmod (theirs.c_str(), 01777), 0);
    ASSERT_EQ (::chown (theirs.c_str(), nobodyUid(), nobodyGid()), 0);
    const auto important = victim + "/important.txt", take = victim + "/take.wav";
    writeBytes (important, "important");
    ASSERT_TRUE (in.copyFileTo (juce::File (take)));

    // Links of nobody's: in the sticky folder, and in one nobody owns.
    const auto plant = [] (const std::string& to, const std::string& link)
    {
        ASSERT_EQ (::symlink (to.c_str(), link.c_str()), 0) << link;
        ASSERT_EQ (::lchown (link.c_str(), nobodyUid(), nobodyGid()), 0) << link;
    };
    for (const auto* name : { "out.wav", "song.state", "shot.png" })
        plant ("../victim/important.txt", sticky + "/" + name);
    plant ("../victim/take.wav", sticky + "/take.wav");
    plant ("../victim/take.wav", sticky + "/acap.wav");
    const auto dir = realPath (folder);
    ASSERT_EQ (::symlink ((sticky + "/out.wav").c_str(), (dir + "/via.wav").c_str()), 0); // ours, to theirs

    const auto planted = "another user's symlink in the sticky folder " + sticky +
                         ", which only its owner may follow (Permission denied)";
    const auto source = in.getFullPathName().toStdString(), out = dir + "/out.wav";
    struct Case
    {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] {
        { { source, sticky + "/out.wav" }, "render: output " + sticky + "/out.wav is " + planted },
        { { source, dir + "/via.wav" },
          "render: output " + dir + "/via.wav leads through " + sticky + "/out.wav, " + planted },
        { { source, out, "--save-state", sticky + "/song.state" },
          "render: cannot write the state to " + sticky + "/song.state: it is " + planted },
        { { source, out, "--snapshot", sticky + "/shot.png" },
          "render: cannot write the snapshot to " + sticky + "/shot.png: it is " + planted },
        { { sticky + "/take.wav", out }, "render: input " + sticky + "/take.wav is " + planted },
        { { source, out, "--reference", sticky + "/acap.wav" },
          "render: reference " + sticky + "/acap.wav is " + planted },
        { { source, out, "--load-state", sticky + "/song.state" },
          "render: state file " + sticky + "/song.state is " + planted },
    };
    for (const auto& c : cases)
    {
        const auto run = runToolBytes (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.line << "\n" << run.output;
        EXPECT_EQ (run.output, c.line + "\n");
        EXPECT_TRUE (bytesOf (important) == "important") << c.line;
        EXPECT_EQ (rawNamesIn (victim), (std::vector<std::string> { "important.txt", "take.wav" })) << c.line;
        EXPECT_EQ (typeAt (out), 0u) << c.line;
    }

    // Where we own the link, or the folder's owner does, it leads on.
    const auto rendered = bytesOf (wavRender().getFullPathName().toStdString());
    ASSERT_EQ (::symlink ("../victim/mine.wav", (sticky + "/mine.wav").c_str()), 0);
    plant ("../victim/folders.wav", theirs + "/folders.wav");
    for (const auto& link : { sticky + "/mine.wav", theirs + "/folders.wav" })
    {
        const auto run = runToolBytes ({ source, link });
        EXPECT_EQ (run.exitCode, 0) << link << "\n" << run.output;
    }
    EXPECT_TRUE (bytesOf (victim + "/mine.wav") == rendered);
    EXPECT_TRUE (bytesOf (victim + "/folders.wav") == rendered);
    EXPECT_TRUE (bytesOf (important) == "important");
}
