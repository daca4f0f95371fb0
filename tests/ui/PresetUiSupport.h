#pragma once

#include "editor/PresetsMenu.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetTestSupport.h"
#include "shared/toolkit/GlassLookAndFeel.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vlk::test
{
// The processor's own preset adapter, filing into the given folders.
inline ostrel::presets::Adapter adapterFor (VelkorAudioProcessor& processor, std::vector<std::string> folders)
{
    auto adapter = processor.makeUserPresetAdapter();
    adapter.directories = std::move (folders);
    return adapter;
}

// On the desktop as a top-level window, as a host shows its editor.
inline void showAsWindow (juce::Component& window)
{
    window.setTopLeftPosition (40, 40);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
}

// A window that owns a preset menu the way the editor does, and nothing else: the menu is its first
// member, so it goes last and closes the dialogs after every other member, the look-and-feel
// included; a PRESETS button sits at the header's place of the 1180 x 720 canvas. It draws in the
// toolkit's glass look, as the editor does in its own accent.
class PresetMenuWindow : public juce::Component
{
public:
    PresetMenuWindow (VelkorAudioProcessor& p, ostrel::presets::Adapter adapter)
        : presetMenu (std::move (adapter), this)
        , processor (p)
    {
        setLookAndFeel (&lnf);
        presetsButton.setButtonText ("PRESETS");
        addAndMakeVisible (presetsButton);
        presetsButton.setBounds (888, 10, 108, 28);
        setSize (1180, 720);
        setOpaque (true);
    }

    // As the editor does: the dialogs let go of the look-and-feel before it goes.
    ~PresetMenuWindow() override
    {
        presetMenu.closeWindows();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (kBackground); }

    void show() { showAsWindow (*this); }

    void handleResult (int result)
    {
        vlk::ui::handlePresetsMenuResult (result, *this, processor, presetMenu, [this] { endControlGestures(); });
    }

    void showPresetsMenu()
    {
        vlk::ui::showPresetsMenu (presetMenu, presetsButton, *this,
                                  [safe = SafePointer<PresetMenuWindow> (this)] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->handleResult (result);
                                  });
    }

    static inline const juce::Colour kBackground { 0xff20242a };

    ostrel::presets::UserPresetMenu presetMenu;
    VelkorAudioProcessor& processor;
    std::function<void()> endControlGestures = [] {};
    trelo4::glass::GlassLookAndFeel lnf;
    juce::TextButton presetsButton;
};

// The alert window in the modal state, once one is there within `timeoutMs`.
inline juce::AlertWindow* waitForDialog (int timeoutMs = 3000)
{
    juce::AlertWindow* window = nullptr;
    pumpUntil (
        [&]
        {
            window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            return window != nullptr && window->isShowing();
        },
        timeoutMs);
    // What a window does as it opens reaches it through the message loop before a person could
    // type (the field's proposed text among it).
    pumpFor (50);
    return window;
}

// The window's message, from the description the alert window gives it ("title. message").
inline juce::String messageOf (const juce::AlertWindow& window)
{
    return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
}

inline juce::TextButton* buttonOf (juce::AlertWindow& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Types into the field "name" as keys would, over the selected proposed text.
inline void typeInto (juce::AlertWindow& window, const juce::String& text)
{
    auto* field = window.getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    field->selectAll();
    for (auto c : text)
        field->keyPressed (juce::KeyPress (0, {}, c));
}

// Clicks the button and waits until the window has closed and its action has run.
inline void clickAndWait (juce::AlertWindow& window, const juce::String& buttonText)
{
    auto* button = buttonOf (window, buttonText);
    ASSERT_NE (button, nullptr) << buttonText;
    juce::Component::SafePointer<juce::AlertWindow> safe (&window);
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return safe == nullptr; }, 3000)) << "the window stays after " << buttonText;
}

inline bool noDialogOpen()
{
    pumpFor (50);
    return juce::Component::getCurrentlyModalComponent() == nullptr;
}

// File names in a folder with their contents.
inline std::map<std::string, std::string> filesIn (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator (folder, ignored))
        files[e.path().filename().string()] = ostrel::presets::test::readFile (e.path());
    return files;
}
} // namespace vlk::test
