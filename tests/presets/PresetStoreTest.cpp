// The store: file stems, folders, listing, loading, finding and the file operations.
#include "PresetTestSupport.h"
#include "shared/presets/Adapter.h"
#include "shared/presets/PresetFolders.h"
#include "shared/presets/PresetFormat.h"
#include "shared/presets/PresetName.h"
#include "shared/presets/PresetOperations.h"
#include "shared/presets/Store.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace ostrel::presets;
using ostrel::presets::test::readFile;
using ostrel::presets::test::TempFolder;
using ostrel::presets::test::writeFile;
using vlk::test::ScopedEnv;
namespace fs = std::filesystem;

namespace
{
// Builds the content of a valid preset file with one parameter. The name inside is independent of
// the file name the test chooses, and several tests rely on the two being different.
std::string presetText (const std::string& name, const std::string& product = "Vlk1", float value = 0.5f)
{
    Preset p;
    p.product = product;
    p.name = name;
    p.params = { { "inGain", value } };
    std::string text;
    serialize (p, text);
    return text;
}

std::vector<std::string> namesOf (const std::vector<Entry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back (e.name);
    return names;
}

// Every regular file below `root`, as paths relative to it.
std::vector<std::string> filesBelow (const fs::path& root)
{
    // Folders are left out, so an empty list means that no regular file remains, though folders
    // may. The order is whatever the directory gives; tests that compare the list expect one file
    // at most.
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator (root))
        if (e.is_regular_file())
            files.push_back (fs::relative (e.path(), root).string());
    return files;
}

// The members are initialised in the order of their declaration, and each uses the ones above it,
// so the order must stay. The two folders are just paths at this point: a test creates them by
// writing a file, or leaves that to the code under test.
class StoreFolders : public ::testing::Test
{
protected:
    TempFolder temp;
    fs::path first = temp.root / "first";
    fs::path second = temp.root / "second";
    // The order of the folders matters: listing and saving prefer the first one.
    Store store { "Vlk1", { first.string(), second.string() } };
};
} // namespace

TEST (PresetFileStems, ReplaceWhatFileSystemsRefuse)
{
    std::string hundred (100, 'a');
    // A refused character or an invalid byte becomes one underscore each. In "../../etc/passwd"
    // the slashes and the first full stop are replaced, which gives "_._.._etc_passwd". Reserved
    // Windows device names get an underscore in front, even with an extension as in "com1.take",
    // but "com10" is not reserved. Full stops at the end are cut, and a name of spaces falls back
    // to "preset".
    const std::pair<std::string, std::string> cases[] {
        { "Lead: Verse/Hook?", "Lead_ Verse_Hook_" },
        { ".hidden", "_hidden" },
        { "Rivud...", "Rivud" },
        { "...", "_" },
        { "   ", "preset" },
        { "CON", "_CON" },
        { "nul", "_nul" },
        { "com1.take", "_com1.take" },
        { "com10", "com10" },
        { "LPT\xC2\xB2", "_LPT\xC2\xB2" },
        { "Caf\xC3\xA9 \xF0\x9F\x8E\xA4", "Caf\xC3\xA9 \xF0\x9F\x8E\xA4" },
        { "bad\xFFutf", "bad_utf" },
        { "a\x01"
          "b\xC2\x85"
          "c",
          "a_b_c" },
        { "..", "_" },
        { "../../etc/passwd", "_._.._etc_passwd" },
        { "C:\\Windows\\x", "C__Windows_x" },
    };
    for (const auto& [name, stem] : cases)
        EXPECT_EQ (fileStemFor (name), stem) << name;

    // A stem that is too long keeps 87 bytes and gets a hyphen and eight digits: 87 + 1 + 8 = 96.
    // The digits come from the checksum of the whole name, so two long names with the same
    // beginning normally get different files.
    const auto longStem = fileStemFor (hundred);
    ASSERT_EQ (longStem.size(), 96u);
    EXPECT_EQ (longStem.substr (0, 88), std::string (87, 'a') + "-");
    // Eight digits and the terminating zero. The mask keeps the low 32 bits of the checksum, which
    // fit these digits.
    char hash[9];
    std::snprintf (hash, sizeof (hash), "%08x", static_cast<unsigned> (detail::checksum (hundred) & 0xFFFFFFFFu));
    EXPECT_EQ (longStem.substr (88), hash);

    // A cut never splits a character: 30 four-byte characters cut to 84 bytes.
    std::string emoji;
    for (int i = 0; i < 30; ++i)
        emoji += "\xF0\x9F\x8E\xA4";
    // Of 87 bytes, 21 whole characters use 84; the next one would need 88. The other 9 bytes are
    // the hyphen and the digits.
    const auto cut = fileStemFor (emoji);
    EXPECT_EQ (cut.size(), 84u + 9u);
    EXPECT_TRUE (isDisplayText (cut));
}

TEST (PresetFolderList, FollowsTheHomesAndTheDataHome)
{
    const std::string F = "Velkor Rivud Dezer";
    const std::string tail = "/.local/share/Ostrel Audio/Presets/" + F;
    using List = std::vector<std::string>;

    // The arguments are the data home, the account's home, the sandbox home and the product's
    // folder name. An empty string stands for a home that does not exist.
    EXPECT_EQ (userPresetDirectoriesFor ("", "/home/a", "", F), List { "/home/a" + tail });
    // The account's own folder comes before the one in the sandbox, so it is preferred when both
    // can be used.
    EXPECT_EQ (userPresetDirectoriesFor ("", "/home/a", "/box/home", F),
               (List { "/home/a" + tail, "/box/home" + tail }));
    // The data home takes the place of "/.local/share", so the rest of the path follows it
    // directly, and it goes to the front of the list.
    EXPECT_EQ (userPresetDirectoriesFor ("/data", "/home/a", "", F),
               (List { "/data/Ostrel Audio/Presets/" + F, "/home/a" + tail }));
    // The data home equals the default location here, and the folder must appear once, or its
    // presets would be searched twice.
    EXPECT_EQ (userPresetDirectoriesFor ("/home/a/.local/share", "/home/a", "", F), List { "/home/a" + tail });
    // The home is used as given, so its final slash leads to a double slash in the path, which
    // POSIX treats as one.
    EXPECT_EQ (userPresetDirectoriesFor ("", "/home/a/", "", F), List { "/home/a/" + tail });
    EXPECT_EQ (userPresetDirectoriesFor ("", "", "", F), List {});

    EXPECT_EQ (userPresetDirectoriesFor ("", "/h", "", std::string (120, 'f')).size(), 1u);
    // A folder name of 120 bytes is the longest allowed. The names here could leave the preset
    // folder, nest below it or be changed by a file system, and they give no folder at all instead
    // of a repaired one.
    for (const std::string& bad :
         { std::string (121, 'f'), std::string ("F."), std::string ("F "), std::string (".."), std::string ("."),
           std::string ("a/b"), std::string ("a:b"), std::string ("a\tb"), std::string() })
        EXPECT_TRUE (userPresetDirectoriesFor ("", "/h", "", bad).empty()) << bad;
}

TEST (PresetFolderList, ReadsTheAccountFromTheUserDatabase)
{
    // A data home set on the machine that runs the tests would add a folder and upset the counts
    // below.
    ScopedEnv noData ("XDG_DATA_HOME", std::nullopt);
    const auto account = detail::accountHomeDirectory();
    ASSERT_FALSE (account.empty());
    {
        // HOME matches the account's home, so there is no separate sandbox and the same folder is
        // not listed twice.
        ScopedEnv home ("HOME", account.c_str());
        EXPECT_EQ (detail::sandboxHomeDirectory(), "");
        EXPECT_EQ (defaultUserPresetDirectories ("P").size(), 1u);
    }
    {
        // A HOME that differs from the account's home is taken for a sandbox. Both folders are
        // used then, and the account's folder does not follow HOME.
        ScopedEnv home ("HOME", "/sandbox/container");
        EXPECT_EQ (detail::sandboxHomeDirectory(), "/sandbox/container");
        const auto folders = defaultUserPresetDirectories ("P");
        ASSERT_EQ (folders.size(), 2u);
        EXPECT_EQ (folders[0], account + "/.local/share/Ostrel Audio/Presets/P");
        EXPECT_EQ (folders[1], "/sandbox/container/.local/share/Ostrel Audio/Presets/P");
    }
    {
        ScopedEnv home ("HOME", "");
        EXPECT_EQ (detail::sandboxHomeDirectory(), "");
    }
    {
        // The XDG specification calls for absolute paths and has relative ones ignored, so this
        // counts as no data home.
        ScopedEnv data ("XDG_DATA_HOME", "relative/path");
        EXPECT_EQ (detail::dataHomeDirectory(), "");
    }
}

TEST_F (StoreFolders, ListsThisProductOncePerNameInNameOrder)
{
    // The list shows the name inside the file, not the file name. "Beta" in the second folder is
    // left out as a duplicate of "beta", while the upper-case extension is accepted.
    writeFile (first / "a.olpreset", presetText ("alpha"));
    writeFile (first / "b.olpreset", presetText ("beta"));
    writeFile (second / "B2.olpreset", presetText ("Beta"));
    writeFile (first / "g.OLPRESET", presetText ("gamma"));
    writeFile (first / "e1.olpreset", presetText ("\xC3\x89"));
    writeFile (first / "e2.olpreset", presetText ("\xC3\xA9"));
    writeFile (first / "lead1.olpreset", presetText ("Lead"));
    writeFile (second / "lead2.olpreset", presetText ("lead"));
    writeFile (first / ".olpreset", presetText ("extension only"));
    writeFile (first / "other.olpreset", presetText ("other", "Othr"));
    // The wrong product, the newer version, the missing name line and the wrong extension are left
    // out without an error, so one bad file cannot spoil the list.
    writeFile (first / "newer.olpreset", "OSTREL-PRESET 2\nproduct Vlk1\nname newer\n");
    writeFile (first / "damaged.olpreset", "OSTREL-PRESET 1\nproduct Vlk1\n");
    writeFile (first / "note.txt", presetText ("note"));
    fs::create_directories (first / "dir.olpreset");
    // Opening a named pipe for reading normally waits for a writer. The list must skip it without
    // getting stuck.
    ASSERT_EQ (::mkfifo ((first / "fifo.olpreset").c_str(), 0600), 0);

    // Names differing only in ASCII case: the first folder wins. Non-ASCII case is kept apart.
    const auto names = namesOf (store.list());
    // Sorting ignores ASCII case, so "Lead" follows "gamma"; by plain bytes its capital letter
    // would put it first. The two accented names start with the same byte and are ordered by the
    // second, 89 before A9.
    const std::vector<std::string> expected { "alpha", "beta", "gamma", "Lead", "\xC3\x89", "\xC3\xA9" };
    EXPECT_EQ (names, expected);
}

TEST_F (StoreFolders, ListKeepsFourHundredOfAThousandCollected)
{
    for (int i = 0; i < 1001; ++i)
    {
        char name[16];
        // The zero padding makes the order of the texts the same as the order of the numbers, from
        // p0000 to p1000.
        std::snprintf (name, sizeof (name), "p%04d", i);
        writeFile (first / (std::string (name) + ".olpreset"), presetText (name));
    }
    writeFile (second / "a.olpreset", presetText ("a")); // would sort first, but collecting stopped at 1000

    const auto entries = store.list();
    ASSERT_EQ (entries.size(), 400u);
    // Which of the 1001 files is not collected depends on the directory's order, so the first name
    // may be p0000 or p0001. The prefix holds for both and rules out "a".
    EXPECT_EQ (entries.front().name.substr (0, 2), "p0");
    // Strictly ascending, which shows the order and the absence of duplicates together.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT (entries[i - 1].name, entries[i].name);
}

TEST_F (StoreFolders, LoadReportsEveryFailureByCode)
{
    writeFile (first / "good.olpreset", presetText ("Good"));
    writeFile (first / "other.olpreset", presetText ("Other", "Othr"));
    writeFile (first / "newer.olpreset", "OSTREL-PRESET 2\nproduct Vlk1\nname newer\nwhatever comes next\n");
    // One byte more than 1 MiB. It is refused for its size with code 7, although the content is no
    // preset either.
    writeFile (first / "big.olpreset", std::string (1048577, 'x'));
    auto damaged = presetText ("Damaged");
    damaged[damaged.find ("inGain")] = 'I'; // the checksum no longer matches
    writeFile (first / "damaged.olpreset", damaged);
    // This preset is valid, as is the one outside the folders, so their refusal below comes from
    // where they are.
    writeFile (first / "sub" / "deep.olpreset", presetText ("Deep"));
    writeFile (temp.root / "outside.olpreset", presetText ("Outside"));
    writeFile (first / "note.txt", presetText ("Note"));

    const auto f = first.string();
    // Code 6 covers a path that is missing, has the wrong extension or does not lie directly in
    // one of the store's folders. A path with ".." is refused even if it leads back to a good
    // file, while a double slash or "." changes nothing and is accepted.
    const std::pair<std::string, int> cases[] {
        { f + "/good.olpreset", 0 },
        { f + "/other.olpreset", 9 },
        { f + "/newer.olpreset", 10 },
        { f + "/big.olpreset", 7 },
        { f + "/damaged.olpreset", 8 },
        { f + "/sub/deep.olpreset", 6 },
        { f + "/sub/../good.olpreset", 6 },
        { f + "/../first/good.olpreset", 6 },
        { (temp.root / "outside.olpreset").string(), 6 },
        { f + "/note.txt", 6 },
        { f + "/missing.olpreset", 6 },
        { "", 6 },
        { "good.olpreset", 6 },
        { f + "//good.olpreset", 0 },
        { f + "/./good.olpreset", 0 },
    };
    for (const auto& [path, code] : cases)
    {
        Preset preset;
        // A failed load must clear the preset, so that no caller goes on with settings from
        // before.
        preset.name = "stale";
        const auto r = store.load (path, preset);
        EXPECT_EQ (r.code, code) << path;
        if (code != 0)
        {
            EXPECT_TRUE (preset.name.empty() && preset.params.empty()) << path;
        }
    }

    Preset preset;
    // The format's own limits also use code 7, so the message is needed to show that the file size
    // was the reason.
    EXPECT_EQ (store.load (f + "/big.olpreset", preset).message, message::fileTooLarge);
    ASSERT_TRUE (store.load (f + "/good.olpreset", preset).ok());
    EXPECT_EQ (preset.name, "Good");
}

TEST_F (StoreFolders, OpeningNeverWaitsOnAFifo)
{
    fs::create_directories (first);
    const auto fifo = first / "pipe.olpreset";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    // The pipe has no writer, so an ordinary open for reading would block here. Reading the prefix
    // has to notice that this is no regular file and return false.
    EXPECT_FALSE (Store::readPrefix (fifo, 4096, bytes));
    Preset preset;
    EXPECT_EQ (store.load (fifo.string(), preset).code, 6);
    EXPECT_TRUE (store.list().empty());
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));

    EXPECT_FALSE (Store::readPrefix ("/dev/null", 4096, bytes)); // a device, not a preset
    EXPECT_FALSE (Store::readPrefix (first, 4096, bytes));       // a folder
}

TEST_F (StoreFolders, ExistingForFindsTheFileOfTheCleanedNameInAnyCase)
{
    writeFile (second / "Lead.olpreset", presetText ("Lead"));
    Entry entry;
    // The name is trimmed and compared without regard to case, and the entry then holds the stored
    // spelling and the path of the file. The file is found in the second folder although the first
    // does not exist.
    ASSERT_TRUE (store.existingFor ("  lead ", entry));
    EXPECT_EQ (entry.name, "Lead");
    EXPECT_EQ (entry.path, (second / "Lead.olpreset").string());

    EXPECT_FALSE (store.existingFor ("Lead 2", entry));
    EXPECT_FALSE (store.existingFor ("", entry));

    // A name that shares its file stem with another name.
    writeFile (first / "A_B.olpreset", presetText ("A:B"));
    // "A:B" and "A?B" both become the stem "A_B". Reporting the other preset lets a save ask
    // before it replaces that file.
    ASSERT_TRUE (store.existingFor ("A?B", entry));
    EXPECT_EQ (entry.name, "A:B");
}

TEST_F (StoreFolders, SavingAsksBeforeReplacingAndNeverHidesASecondFile)
{
    Preset p;
    p.product = "Vlk1";
    p.name = " Lead ";
    // The last argument says whether an existing preset may be replaced. The preset is changed as
    // well: its name becomes the trimmed one that went into the file.
    ASSERT_TRUE (writePreset (store, p, false).ok());
    EXPECT_EQ (p.name, "Lead");
    ASSERT_TRUE (fs::exists (first / "Lead.olpreset"));

    Preset again;
    again.product = "Vlk1";
    again.name = "lead";
    const auto r = writePreset (store, again, false);
    EXPECT_EQ (r.code, 11);
    EXPECT_EQ (r.message, "A preset called \"Lead\" already exists.");

    ASSERT_TRUE (writePreset (store, again, true).ok());
    // The stem for "lead" differs in case from the file on disk. On a case-sensitive file system a
    // second file would appear if the old one were not replaced, and the list would hide one of
    // the two.
    EXPECT_EQ (filesBelow (temp.root), std::vector<std::string> { "first/Lead.olpreset" });
    EXPECT_EQ (namesOf (store.list()), std::vector<std::string> { "lead" });

    Preset foreign = again;
    foreign.product = "Othr";
    // Permission to replace does not extend to another product: the store takes presets of its own
    // product only.
    EXPECT_EQ (writePreset (store, foreign, true).code, 9);

    Store nowhere { "Vlk1", {} };
    // Code 2 means that there is no folder to try; code 3 in the next test means that the folders
    // were tried and failed.
    EXPECT_EQ (writePreset (nowhere, again, true).code, 2);
    EXPECT_EQ (writePreset (nowhere, again, true).message, message::nowhereToStore);
}

TEST_F (StoreFolders, SavingFallsBackToTheNextFolder)
{
    // A regular file at the folder's path keeps the folder from being created, so the save has to
    // move on to the second one.
    writeFile (first, "a file where the folder should be");
    Preset p;
    p.product = "Vlk1";
    p.name = "Lead";
    ASSERT_TRUE (writePreset (store, p, false).ok());
    EXPECT_TRUE (fs::exists (second / "Lead.olpreset"));

    // The second folder is now blocked in the same way, which leaves the save nowhere to go.
    fs::remove_all (second);
    writeFile (second, "blocked too");
    const auto r = writePreset (store, p, true);
    EXPECT_EQ (r.code, 3);
    EXPECT_EQ (r.message, message::writeFailed);
}

TEST_F (StoreFolders, HostileNamesNeverLeaveThePresetFolder)
{
    // 64 characters of four bytes are a valid name, but their 256 bytes exceed the 255 that common
    // file systems allow for a file name. Saving works because the stem is shortened.
    std::string longName;
    for (int i = 0; i < 64; ++i)
        longName += "\xF0\x9F\x8E\xA4";
    const std::string names[] { "../evil",
                                "../../../../tmp/evil",
                                "/etc/passwd",
                                "..\\..\\evil",
                                "C:\\evil",
                                "~/evil",
                                "$HOME",
                                "CON",
                                "nul.txt",
                                "lpt1",
                                ". .",
                                ".hidden",
                                "a/b/c",
                                "..",
                                "evil/..",
                                longName,
                                std::string (64, 'x'),
                                "Lead\\",
                                "*?<>|\"",
                                "-rf" };

    NameSlot slot;
    Adapter adapter;
    adapter.product = "Vlk1";
    adapter.directories = { first.string() };
    // The adapter holds a plain pointer to the slot, so the slot has to outlive it.
    adapter.currentNameSlot = &slot;
    const auto folderStore = adapter.makeStore();

    const auto onlyInFolder = [this] (const std::string& path, const std::string& name)
    {
        EXPECT_EQ (fs::path (path).parent_path(), first) << name;
        // A stem has up to 96 bytes and ".olpreset" has 9, which gives 105.
        EXPECT_LE (fs::path (path).filename().string().size(), 105u) << name;
        // Looks through the whole temporary folder as well, since the reported path alone would
        // not reveal a second file written elsewhere.
        for (const auto& file : filesBelow (temp.root))
            EXPECT_EQ (fs::path (file).parent_path(), "first") << name << ": " << file;
    };

    int saved = 0;
    for (const auto& name : names)
    {
        Preset p;
        p.product = "Vlk1";
        p.name = name;
        const auto r = writePreset (folderStore, p, true);
        if (! r.ok())
        {
            EXPECT_EQ (r.code, 1) << name;
            continue;
        }
        ++saved;

        Entry entry;
        // Finds the preset by the raw name, as a user would type it, and not by the cleaned one.
        ASSERT_TRUE (folderStore.existingFor (name, entry)) << name;
        onlyInFolder (entry.path, name);
        Preset loaded;
        EXPECT_TRUE (folderStore.load (entry.path, loaded).ok()) << name;
        EXPECT_EQ (loaded.name, p.name);
        // Each name starts with an empty folder, so one with the same stem as an earlier one does
        // not meet a leftover file.
        ASSERT_TRUE (deletePreset (adapter, entry).ok()) << name;

        // The same name reached by renaming.
        Preset plain;
        plain.product = "Vlk1";
        plain.name = "Plain";
        ASSERT_TRUE (writePreset (folderStore, plain, true).ok());
        std::string cleaned;
        // Renaming builds its target path from the new name too, so it must pass the same checks
        // as saving.
        ASSERT_TRUE (renamePreset (adapter, { "Plain", (first / "Plain.olpreset").string() }, name, cleaned).ok())
            << name;
        ASSERT_TRUE (folderStore.existingFor (name, entry)) << name;
        onlyInFolder (entry.path, name);
        ASSERT_TRUE (deletePreset (adapter, entry).ok()) << name;
    }
    EXPECT_EQ (saved, 19); // ".." is refused as a name
    EXPECT_TRUE (filesBelow (temp.root).empty());
}

TEST_F (StoreFolders, RenameAndDelete)
{
    NameSlot slot;
    Adapter adapter;
    adapter.product = "Vlk1";
    adapter.directories = { first.string(), second.string() };
    adapter.currentNameSlot = &slot;

    // The value differs from the default of 0.5, so the later check shows that the settings
    // survive a rename.
    writeFile (second / "Lead.olpreset", presetText ("Lead", "Vlk1", 0.25f));
    writeFile (first / "Verse.olpreset", presetText ("Verse"));
    slot.set ("Lead");

    // Case only: in place, in the same folder, no second file left behind.
    std::string cleaned;
    // Without regard to case, the new name matches the preset itself. This must not be taken for a
    // conflict with another preset.
    ASSERT_TRUE (renamePreset (adapter, { "Lead", (second / "Lead.olpreset").string() }, "LEAD", cleaned).ok());
    EXPECT_EQ (cleaned, "LEAD");
    EXPECT_EQ (slot.get(), "LEAD");
    EXPECT_EQ (filesBelow (second), std::vector<std::string> { "LEAD.olpreset" });

    const auto store2 = adapter.makeStore();
    Preset loaded;
    ASSERT_TRUE (store2.load ((second / "LEAD.olpreset").string(), loaded).ok());
    EXPECT_EQ (loaded.name, "LEAD");
    EXPECT_EQ (loaded.params[0].second, 0.25f);

    // Onto another preset's name: refused, nothing changes.
    const auto taken = renamePreset (adapter, { "LEAD", (second / "LEAD.olpreset").string() }, "verse", cleaned);
    // The other preset lies in the first folder, so the search for a conflict covers all of the
    // adapter's folders and ignores case.
    EXPECT_EQ (taken.code, 11);
    EXPECT_EQ (taken.message, "A preset called \"Verse\" already exists.");

    // A new name moves the file within its folder.
    ASSERT_TRUE (renamePreset (adapter, { "LEAD", (second / "LEAD.olpreset").string() }, "Hook", cleaned).ok());
    // The file stays in the second folder although the first comes earlier in the list.
    EXPECT_EQ (filesBelow (second), std::vector<std::string> { "Hook.olpreset" });
    // The slot held the old name and so follows the rename.
    EXPECT_EQ (slot.get(), "Hook");

    EXPECT_EQ (renamePreset (adapter, { "Hook", (second / "Hook.olpreset").string() }, "  ", cleaned).message,
               message::needsName);
    EXPECT_EQ (renamePreset (adapter, { "Gone", (second / "Gone.olpreset").string() }, "x", cleaned).code, 6);

    // Deleting another preset keeps the slot; deleting the current one clears it.
    ASSERT_TRUE (deletePreset (adapter, { "Verse", (first / "Verse.olpreset").string() }).ok());
    EXPECT_EQ (slot.get(), "Hook");
    ASSERT_TRUE (deletePreset (adapter, { "Hook", (second / "Hook.olpreset").string() }).ok());
    EXPECT_EQ (slot.get(), "");
    EXPECT_TRUE (filesBelow (temp.root).empty());
    // The file is already gone, and this is reported as not found instead of as a success.
    EXPECT_EQ (deletePreset (adapter, { "Hook", (second / "Hook.olpreset").string() }).code, 6);
}
