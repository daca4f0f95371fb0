// The atomic writer: the target always holds a complete old or new text.
#include "PresetTestSupport.h"
#include "shared/presets/AtomicFile.h"
#include "shared/presets/PresetFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ostrel::presets;
using ostrel::presets::test::readFile;
using ostrel::presets::test::TempFolder;
using ostrel::presets::test::writeFile;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program. It is handed to the spawned writer, which so runs
// with the same environment as the test.
extern char** environ;

namespace
{
std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator (folder))
        names.push_back (e.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

// Gives a text of over 150,000 bytes, so a write has many points at which it can be stopped. "Old"
// and "New" have the same length and so do their texts, which leaves a comparison of the bytes as
// the way to tell them apart.
std::string bigPreset (const char* name, char fill)
{
    Preset p;
    p.product = "Vlk1";
    p.name = name;
    for (int i = 0; i < 128; ++i)
        p.params.emplace_back ("param" + std::to_string (i), static_cast<float> (i) / 128.0f);
    p.extras = { { "profile", std::string (100000, fill) }, { "fitTone", std::string (50000, fill) } };
    std::string text;
    serialize (p, text);
    return text;
}
} // namespace

TEST (AtomicWrite, WritesExactlyTheTextAndLeavesNoTemporaryFile)
{
    TempFolder temp;
    const auto target = temp.root / "new" / "folder" / "Lead.olpreset";

    // An empty text must still create the file, and both missing folder levels with it.
    ASSERT_TRUE (writeTextFileAtomic (target.string(), ""));
    EXPECT_TRUE (fs::is_regular_file (target));
    EXPECT_EQ (fs::file_size (target), 0u);

    std::string large (2621440, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char> ((i * 7919) >> 3);
    ASSERT_TRUE (writeTextFileAtomic (target.string(), large));
    EXPECT_EQ (readFile (target), large);

    // Writing less than before shows that no tail of the 2.5 MiB text stays behind.
    ASSERT_TRUE (writeTextFileAtomic (target.string(), "short"));
    EXPECT_EQ (readFile (target), "short");
    EXPECT_EQ (namesIn (target.parent_path()), std::vector<std::string> { "Lead.olpreset" });
}

TEST (AtomicWrite, FailsCleanlyWhenTheFolderCannotBeMade)
{
    TempFolder temp;
    writeFile (temp.root / "blocked", "a file, not a folder");
    EXPECT_FALSE (writeTextFileAtomic ((temp.root / "blocked" / "Lead.olpreset").string(), "text"));
    EXPECT_EQ (namesIn (temp.root), std::vector<std::string> { "blocked" });
}

TEST (AtomicWrite, GivesUpAfterSixtyFourTakenTemporaryNames)
{
    TempFolder temp;
    const auto target = temp.root / "Lead.olpreset";
    // Taking a number here reveals where the sequence stands. If it returns 5, the writer starts
    // at 6 and the loop occupies 6 to 69. Another write between this line and the first call below
    // would shift that range.
    const auto next = detail::takeTempSequence() + 1;
    const auto prefix = "Lead.olpreset.tmp-" + std::to_string (::getpid()) + "-";
    for (std::uint64_t n = next; n < next + 64; ++n)
        writeFile (temp.root / (prefix + std::to_string (n)), "taken");

    EXPECT_FALSE (writeTextFileAtomic (target.string(), "text"));
    EXPECT_FALSE (fs::exists (target));
    // Still exactly 64 files: the writer neither removed a name it did not create nor left one of
    // its own.
    EXPECT_EQ (namesIn (temp.root).size(), 64u);

    // The sequence has moved past the taken names, so the next write succeeds.
    EXPECT_TRUE (writeTextFileAtomic (target.string(), "text"));
}

TEST (AtomicWrite, AKilledWriterLeavesTheOldOrTheNewPreset)
{
    TempFolder temp;
    const auto target = temp.root / "Lead.olpreset";
    const std::string texts[2] { bigPreset ("Old", 'o'), bigPreset ("New", 'n') };
    writeFile (temp.root / "a.txt", texts[0]);
    writeFile (temp.root / "b.txt", texts[1]);
    ASSERT_TRUE (writeTextFileAtomic (target.string(), texts[0]));

    std::mt19937 rng (7);
    std::uniform_int_distribution<int> delayUs (0, 10000);
    int killedMidWrite = 0;
    for (int round = 0; round < 50; ++round)
    {
        std::string targetArg = target.string(), a = (temp.root / "a.txt").string(), b = (temp.root / "b.txt").string();
        char* argv[] { const_cast<char*> (VLK_PRESET_WRITER), targetArg.data(), a.data(), b.data(), nullptr };
        int ready[2];
        ASSERT_EQ (::pipe (ready), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ready[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose (&actions, ready[0]);
        pid_t child = 0;
        // posix_spawn returns the error number itself instead of setting errno. The actions turn
        // the pipe's write end into the child's standard output.
        const int spawned = ::posix_spawn (&child, VLK_PRESET_WRITER, &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (ready[1]);
        ASSERT_EQ (spawned, 0);

        // Wait for the first complete rewrite, then kill at a random moment of the next ones.
        char byte = 0;
        // The parent has closed its own write end, so a child that exits without writing gives 0
        // here instead of blocking the test forever.
        const auto got = ::read (ready[0], &byte, 1);
        ::close (ready[0]);
        ASSERT_EQ (got, 1) << "the writer failed in round " << round;

        std::this_thread::sleep_for (std::chrono::microseconds (delayUs (rng)));
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);
        // A child that had already exited would report a normal exit here, and the round would
        // have interrupted nothing.
        ASSERT_TRUE (WIFSIGNALED (status)) << "the writer stopped by itself in round " << round;

        const auto bytes = readFile (target);
        // Compared as a bool, so a failure prints the size and not two texts of 150,000 bytes.
        ASSERT_TRUE (bytes == texts[0] || bytes == texts[1]) << "round " << round << ": " << bytes.size() << " bytes";
        Preset parsed;
        ASSERT_TRUE (parsePreset (bytes, "Vlk1", parsed).ok());

        // A killed writer cannot remove its temporary file; its name never ends in the
        // preset extension, so the list never shows it.
        for (const auto& name : namesIn (temp.root))
            if (name.find (".tmp-") != std::string::npos)
            {
                // Removing the leftover lets the next round count only its own.
                ++killedMidWrite;
                fs::remove (temp.root / name);
            }
    }
    // At least one kill has to fall while a temporary file exists, or no round has tested an
    // interrupted write.
    EXPECT_GT (killedMidWrite, 0);
    RecordProperty ("killedMidWrite", killedMidWrite);
}
