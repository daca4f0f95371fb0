// The user preset commands through their real alert windows: what each window asks, what the
// folder holds and which preset is current afterwards, and that closing the window's owner
// closes every dialog without running its action.
#include "PresetUiSupport.h"

#include "editor/PluginEditor.h"
#include "shared/presets/PresetOperations.h"
#include "shared/presets/ProcessorPresets.h"
#include "support/SettingsHome.h"

namespace vlk::test
{
namespace
{
    namespace op = ostrel::presets;
    namespace fs = std::filesystem;

    // One window on the way: its title and message, the text typed into "name" (none: the
    // proposed text stays) and the button that closes it.
    struct Dialog
    {
        // Compared with the window's component name, which is how an alert window exposes its
        // title here.
        const char* title;
        const char* message;
        const char* typed;
        const char* button;
    };

    enum class Command
    {
        save,
        rename,
        remove
    };

    // One row of the table. The test empties the folder and opens a new menu window before running
    // it, so a row depends on no earlier row and its presets must be listed in full.
    struct Flow
    {
        const char* what;
        std::vector<std::string> presets; // saved beforehand, in this order
        // Written straight into the name slot, not reached by loading a preset. An empty string
        // means that no preset is current.
        const char* currentBefore;
        Command command;
        // Counts from 0 and is added to the base id of the command: with Lead and Verse saved, 1
        // acts on Verse. A save ignores it.
        int entry; // the listed preset that rename and delete act on
        std::vector<Dialog> dialogs;
        // Must be in the byte order of the names, because it is compared as a whole with the keys
        // of a std::map.
        std::vector<std::string> filesAfter;
        // A file that did not exist before counts as changed too, so new and renamed files belong
        // here. A deleted file does not, since the check walks the files that remain.
        std::vector<std::string> rewritten; // files whose content changed
        const char* currentAfter;
    };

    // The table keeps bare pointers from c_str() into these two strings, so they need static
    // lifetime and must not be modified. They stand above the table because globals of one source
    // file are initialised in order.
    const std::string k65 (65, 'x');
    const std::string k64 (64, 'x');

    // The rows pin down how file name and current name can differ. Typing "lead" over a stored
    // Lead and confirming rewrites Lead.olpreset under its old spelling, yet the current name
    // becomes "lead". A rename from Lead to LEAD, in contrast, changes the file name itself and
    // asks no question. A refused or cancelled command has an empty list of rewritten files and
    // the same current name before and after.
    const Flow kFlows[] = {
        { "a new name is saved",
          {},
          "",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", "Lead", "Save" } },
          { "Lead.olpreset" },
          { "Lead.olpreset" },
          "Lead" },
        { "the current name again is replaced after the question",
          { "Lead" },
          "Lead",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", nullptr, "Save" },
            { "Replace preset?", "A preset called \"Lead\" already exists. Replace it with the current settings?",
              nullptr, "Replace" } },
          { "Lead.olpreset" },
          { "Lead.olpreset" },
          "Lead" },
        { "a taken name in other case replaces the file of the name stored",
          { "Lead" },
          "",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", "lead", "Save" },
            { "Replace preset?", "A preset called \"Lead\" already exists. Replace it with the current settings?",
              nullptr, "Replace" } },
          { "Lead.olpreset" },
          { "Lead.olpreset" },
          "lead" },
        { "cancelling the replace question leaves everything",
          { "Lead" },
          "",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", "Lead", "Save" },
            { "Replace preset?", "A preset called \"Lead\" already exists. Replace it with the current settings?",
              nullptr, "Cancel" } },
          { "Lead.olpreset" },
          {},
          "" },
        { "a name of spaces is refused",
          {},
          "",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", "   ", "Save" },
            { "Could not save preset", "A preset needs a name.", nullptr, "OK" } },
          {},
          {},
          "" },
        { "65 typed characters leave 64",
          {},
          "",
          Command::save,
          0,
          { { "Save preset", "Name this preset:", k65.c_str(), "Save" } },
          { k64 + ".olpreset" },
          { k64 + ".olpreset" },
          k64.c_str() },
        { "renaming to other letter case leaves one file",
          { "Lead" },
          "Lead",
          Command::rename,
          0,
          { { "Rename preset", "New name:", "LEAD", "Rename" } },
          { "LEAD.olpreset" },
          { "LEAD.olpreset" },
          "LEAD" },
        { "renaming onto a taken name is refused",
          { "Lead", "Verse" },
          "Verse",
          Command::rename,
          1,
          { { "Rename preset", "New name:", "lead", "Rename" },
            { "Could not rename preset", "A preset called \"Lead\" already exists.", nullptr, "OK" } },
          { "Lead.olpreset", "Verse.olpreset" },
          {},
          "Verse" },
        { "renaming another preset keeps the current name",
          { "Lead", "Verse" },
          "Verse",
          Command::rename,
          0,
          { { "Rename preset", "New name:", "Hook", "Rename" } },
          { "Hook.olpreset", "Verse.olpreset" },
          { "Hook.olpreset" },
          "Verse" },
        { "deleting the current preset forgets it",
          { "Lead", "Verse" },
          "Lead",
          Command::remove,
          0,
          { { "Delete preset?", "Delete \"Lead\"? This cannot be undone.", nullptr, "Delete" } },
          { "Verse.olpreset" },
          {},
          "" },
        { "deleting another preset keeps the current name",
          { "Lead", "Verse" },
          "Verse",
          Command::remove,
          0,
          { { "Delete preset?", "Delete \"Lead\"? This cannot be undone.", nullptr, "Delete" } },
          { "Verse.olpreset" },
          {},
          "Verse" },
        { "cancelling the delete question leaves everything",
          { "Lead" },
          "Lead",
          Command::remove,
          0,
          { { "Delete preset?", "Delete \"Lead\"? This cannot be undone.", nullptr, "Cancel" } },
          { "Lead.olpreset" },
          {},
          "Lead" },
    };

    // Needs no sort of its own: a std::map iterates in ascending key order.
    std::vector<std::string> sortedNames (const std::map<std::string, std::string>& files)
    {
        std::vector<std::string> names;
        for (const auto& [name, text] : files)
            names.push_back (name);
        return names;
    }

    class UserPresetDialogs : public ::testing::Test
    {
    protected:
        void savePresets (const std::vector<std::string>& names) { savePresetsIn (temp.root, names); }
        // Returns void because ASSERT_TRUE needs that. The files receive the processor's settings
        // of the moment, so a test sets its parameters before calling this.
        void savePresetsIn (const fs::path& folder, const std::vector<std::string>& names)
        {
            for (const auto& name : names)
            {
                std::string saved;
                ASSERT_TRUE (op::savePreset (adapterFor (processor, { folder.string() }), name, false, saved).ok());
            }
        }

        // Picks a command of the user section as the PRESETS menu would.
        static void pick (op::UserPresetMenu& menu, Command command, int entry)
        {
            // Built but not shown. The section is added first and the chosen id handled second,
            // the same order as when a real menu is opened and clicked.
            juce::PopupMenu built;
            menu.addUserSection (built);
            // Renaming entry 1 gives renameBase + 1 and deleting entry 0 gives deleteBase itself;
            // saving has a single id without an entry.
            const int id = command == Command::save     ? op::menuIds::save
                           : command == Command::rename ? op::menuIds::renameBase + entry
                                                        : op::menuIds::deleteBase + entry;
            menu.handleResult (id);
        }

        // Declared first so that JUCE is initialised before the processor is built and shut down
        // after the processor is gone.
        juce::ScopedJuceInitialiser_GUI gui;
        ostrel::presets::test::TempFolder temp;
        VelkorAudioProcessor processor;
    };
} // namespace

TEST_F (UserPresetDialogs, EachCommandThroughItsWindows)
{
    auto& drive = *processor.apvts.getParameter ("satDrive");
    // Rises by 0.1 per flow: the first saves its presets at 0.1 and runs its command at 0.2, the
    // second at 0.2 and 0.3.
    float value = 0.1f;
    for (const auto& flow : kFlows)
    {
        SCOPED_TRACE (flow.what);
        // A file left by the previous flow would appear in the listing and shift the entry
        // numbers. remove_all takes the folder too, so it is created again.
        fs::remove_all (temp.root);
        fs::create_directories (temp.root);
        drive.setValueNotifyingHost (value);
        savePresets (flow.presets);
        // What a rewrite writes differs from what was saved before.
        value += 0.1f;
        // Has to come after the presets are saved. With the parameter unchanged, a replaced file
        // could hold the same text as before and the comparison below would miss the rewrite.
        drive.setValueNotifyingHost (value);

        // The adapter keeps a pointer to this slot, so it is declared before the window and
        // thereby outlives it.
        op::NameSlot slot;
        slot.set (flow.currentBefore);
        auto adapter = adapterFor (processor, { temp.root.string() });
        adapter.currentNameSlot = &slot;
        PresetMenuWindow editor (processor, std::move (adapter));
        editor.show();
        // Checks that the menu took its name from the slot; without this, a wrong start could pass
        // for a wrong result at the end.
        ASSERT_EQ (editor.presetMenu.getCurrentName(), flow.currentBefore);
        // Taken after the setup and before the command, so differences found later come from the
        // command alone.
        const auto before = filesIn (temp.root);

        pick (editor.presetMenu, flow.command, flow.entry);
        // The windows come one after another: closing the name window with Save is what brings up
        // the replace question or the refusal. The order of the row is therefore the order on
        // screen.
        for (const auto& expected : flow.dialogs)
        {
            auto* window = waitForDialog();
            ASSERT_NE (window, nullptr) << "no window for " << expected.title;
            EXPECT_EQ (window->getName(), expected.title);
            EXPECT_EQ (messageOf (*window), expected.message);
            // Null leaves the proposed text, as in the row that saves Lead again by accepting the
            // name offered.
            if (expected.typed != nullptr)
                typeInto (*window, expected.typed);
            clickAndWait (*window, expected.button);
        }
        // Catches a window too many, such as a question asked where the row expects none.
        EXPECT_TRUE (noDialogOpen());

        const auto after = filesIn (temp.root);
        EXPECT_EQ (sortedNames (after), flow.filesAfter);
        for (const auto& [name, text] : after)
        {
            // After renaming Lead to Hook, Hook.olpreset is missing from the earlier snapshot and
            // counts as rewritten, while Verse.olpreset has its old text and must not. The
            // comparison works both ways: an unexpected change fails, and so does an expected one
            // that did not happen.
            const bool rewritten =
                std::find (flow.rewritten.begin(), flow.rewritten.end(), name) != flow.rewritten.end();
            const auto old = before.find (name);
            EXPECT_EQ (old == before.end() || old->second != text, rewritten) << name;
        }
        EXPECT_EQ (editor.presetMenu.getCurrentName(), flow.currentAfter);
    }
}

TEST_F (UserPresetDialogs, TheProposedNameIsTheCurrentPresetAndTypingReplacesIt)
{
    savePresets ({ "Lead" });
    auto adapter = adapterFor (processor, { temp.root.string() });
    PresetMenuWindow editor (processor, std::move (adapter));
    editor.show();
    // Saves without a window and makes Verse current. Lead is in the folder as well, so the
    // proposal below cannot be right merely because there is one preset.
    ASSERT_TRUE (editor.presetMenu.saveAs ("Verse", false).ok());

    editor.presetMenu.promptSave();
    auto* window = waitForDialog();
    ASSERT_NE (window, nullptr);
    auto* field = window->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Verse");
    // Zero means that no masking character is set.
    EXPECT_EQ (field->getPasswordCharacter(), 0) << "the name shows as typed";
    // Compares addresses: it must be the same look and feel object, not an equal one.
    EXPECT_EQ (&window->getLookAndFeel(), &editor.lnf) << "the dialog takes the window's look";
    EXPECT_EQ (window->createKeyboardFocusTraverser()->getDefaultComponent (window), field)
        << "keys go to the name when the dialog gets the focus";
    typeInto (*window, "Hook");
    // Appending to the proposed text would give "VerseHook".
    EXPECT_EQ (field->getText(), "Hook");
    clickAndWait (*window, "Save");
    EXPECT_TRUE (fs::exists (temp.root / "Hook.olpreset"));
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "Hook");
}

// Closing the window that owns the menu with a dialog open, a menu's own window and the editor:
// the dialog goes, and its action never runs, neither when it was still open nor when its
// button was already pressed and only the callback was still to come.
TEST_F (UserPresetDialogs, ClosingTheOwnerClosesEachDialogWithoutItsAction)
{
    struct Case
    {
        const char* dialog;
        // Must return with the dialog of this case open, since the loop then waits for that one.
        std::function<void (op::UserPresetMenu&)> open;
        const char* typed;
    };
    const Case cases[] = {
        { "Save preset", [] (op::UserPresetMenu& m) { m.promptSave(); }, "Hook" },
        { "Replace preset?",
          [] (op::UserPresetMenu& m)
          {
              // The replace question has no direct call, so this goes through the name window with
              // the taken name Lead. A failed ASSERT leaves just this lambda; the loop's own
              // checks on the dialog then end the test.
              m.promptSave();
              auto* window = waitForDialog();
              ASSERT_NE (window, nullptr);
              typeInto (*window, "Lead");
              clickAndWait (*window, "Save");
          },
          nullptr },
        { "Rename preset", [] (op::UserPresetMenu& m) { m.promptRename (m.getEntries().at (0)); }, "Hook" },
        { "Delete preset?", [] (op::UserPresetMenu& m) { m.confirmDelete (m.getEntries().at (0)); }, nullptr },
        { "Could not load preset", [] (op::UserPresetMenu& m) { m.showNotice ("Could not load preset", "Gone."); },
          nullptr },
    };

    // The editor files into the default folders, here under a data home of the test's own.
    ostrel::presets::test::TempFolder dataHome;
    // Set before an editor is created and kept until the test ends, so the presets land in the
    // temporary folder and not in the user's own.
    const ScopedEnv xdgData ("XDG_DATA_HOME", dataHome.root.string());
    struct Owner
    {
        const char* what;
        // Where this owner's menu files its presets. For the editor it must match the default
        // folder exactly, or the Lead saved by the test would not be among the entries.
        fs::path folder;
        // Hands the menu back through the reference, because the returned base class gives no
        // access to it. The window owns the menu, so the pointer is good only as long as the
        // window.
        std::function<std::unique_ptr<juce::Component> (op::UserPresetMenu*&)> open;
    };
    const Owner owners[] = {
        { "menu window", temp.root,
          [this] (op::UserPresetMenu*& menu)
          {
              auto window =
                  std::make_unique<PresetMenuWindow> (processor, adapterFor (processor, { temp.root.string() }));
              menu = &window->presetMenu;
              return std::unique_ptr<juce::Component> (std::move (window));
          } },
        { "editor", dataHome.root / "Ostrel Audio" / "Presets" / "Velkor Rivud Dezer",
          [this] (op::UserPresetMenu*& menu)
          {
              auto window = std::make_unique<VelkorAudioProcessorEditor> (processor);
              menu = &window->getPresetMenu();
              return std::unique_ptr<juce::Component> (std::move (window));
          } },
    };

    // Two owners, two button states and five dialogs make 20 runs, each with a new folder and
    // window.
    for (const auto& owner : owners)
    {
        for (const bool buttonAlreadyPressed : { false, true })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (std::string (owner.what) + ": " + c.dialog +
                              (buttonAlreadyPressed ? ", button pressed" : ", open"));
                fs::remove_all (owner.folder);
                fs::create_directories (owner.folder);
                savePresetsIn (owner.folder, { "Lead" });
                const auto before = filesIn (owner.folder);
                // A replace would now write something else.
                auto& drive = *processor.apvts.getParameter ("satDrive");
                // Jumps to the other side of 0.5, so the value differs from the one just saved
                // whatever the previous run left: 0.8 becomes 0.2, and 0.2 becomes 0.8.
                drive.setValueNotifyingHost (drive.getValue() > 0.5f ? 0.2f : 0.8f);

                op::UserPresetMenu* menu = nullptr;
                auto window = owner.open (menu);
                showAsWindow (*window);
                int saved = 0;
                menu->onSaved = [&saved] { ++saved; };
                // Lists the presets before the case opens its dialog; the rename and delete cases
                // take the first entry with at (0).
                juce::PopupMenu listed;
                menu->addUserSection (listed);

                c.open (*menu);
                // Turns null when the dialog is deleted, so its end can be observed without
                // touching a dead object.
                juce::Component::SafePointer<juce::AlertWindow> dialog (waitForDialog());
                ASSERT_NE (dialog, nullptr);
                ASSERT_EQ (dialog->getName(), c.dialog);
                // Gives the action something to do: with Hook typed, a save or rename that ran by
                // mistake would change the folder.
                if (c.typed != nullptr)
                    typeInto (*dialog, c.typed);
                // No messages may be pumped between this and the closing of the owner, or the
                // callback would run while the menu still exists and the case would test nothing.
                if (buttonAlreadyPressed)
                    dialog->exitModalState (1); // its callback is queued, not yet run

                // Destroys the menu along with its owner, so the menu pointer must not be used
                // from here on.
                window.reset();
                // Pumping also delivers a callback still in the queue. The checks on folder and
                // counter have to follow it, as before it an action could simply not have run yet.
                EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 3000)) << "the dialog stays";
                EXPECT_TRUE (noDialogOpen());
                // Compares names and contents, so a replaced Lead is noticed as well as a new,
                // renamed or deleted file.
                EXPECT_EQ (filesIn (owner.folder), before);
                EXPECT_EQ (saved, 0);
            }
        }
    }
}
} // namespace vlk::test
