#pragma once

#include "UserPath.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vlk::render
{
// A usage, input or host error: printed as one line, exit code 1.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One thing the user does to the plug-in before the render, in command-line order.
struct Action
{
    enum Kind
    {
        set,       // a parameter: id and value text
        preset,    // a factory preset: its row
        learn,     // LEARN while the input plays
        reference, // a reference file to match
        match,     // the match amount, %
        saveState, // the host saves its project
        loadState, // the host reopens a project
        view       // an editor opened, switched to PLAY or DESIGN, closed
    };

    Kind kind;
    juce::String id, text; // set
    int presetIndex = -1;  // preset
    float percent = 0.0f;  // match
    UserPath file;         // reference, saveState, loadState
    bool design = false;   // view
};

// A picture of the plug-in's window, taken after the render with the input playing again.
struct SnapshotRequest
{
    UserPath file;                  // PNG
    int width = 1180, height = 720; // the window the host offers
    int station = -1;               // a station chosen on the rail in DESIGN, 0..7; -1 none
    bool foldCard = false;          // a click on the reference card before the picture
    bool shortcuts = false;         // the shortcut sheet opened from the OPTIONS menu before the picture
    enum class Menu
    {
        none,
        presets,
        options
    };
    Menu menu = Menu::none; // a header menu left open in the picture
};

struct RenderOptions
{
    UserPath input, output; // as the user named them
    std::vector<Action> actions;
    std::vector<int> blockSizes { 512 }; // cycled through
    double timeoutSeconds = 120.0;       // longest wait for an analysis answer
    bool listPresets = false;            // print the factory presets and stop
    bool help = false;                   // print the usage and stop
    std::optional<SnapshotRequest> snapshot;

    // `args` hold the command line's bytes as they are (UserPath::bytesAsString): paths keep
    // them, whatever their encoding.
    static RenderOptions parse (const juce::StringArray& args);
    static const char* usage();

    // The factory row with this name, ignoring case and surrounding spaces; -1 when none.
    static int findPreset (const juce::String& name);

    // A station by number (0 to 7) or name (IN, TUNE, ... LEVEL, any case); -1 when neither.
    static int findStation (const juce::String& text);
};
} // namespace vlk::render
