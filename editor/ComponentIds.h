#pragma once

// The component IDs of the window's parts, by which tests find them. A control bound to one
// parameter carries that parameter's id instead of a name of its own: the deck's knobs and
// wells, and the dock's MATCH knob and well.
namespace vlk::ui::ids
{
inline constexpr const char* kCanvas = "canvas";
inline constexpr const char* kScreen = "screen";
inline constexpr const char* kDock = "dock";
inline constexpr const char* kModeLatch = "modeLatch";
inline constexpr const char* kViewLatch = "viewLatch";
inline constexpr const char* kBypass = "bypass";
inline constexpr const char* kMatchAB = "matchAB";
inline constexpr const char* kPresets = "presets";
inline constexpr const char* kOptions = "options";
inline constexpr const char* kUpdateChip = "updateChip";
inline constexpr const char* kUpdateNotice = "updateNotice";
inline constexpr const char* kShortcutSheet = "shortcutSheet";
} // namespace vlk::ui::ids
