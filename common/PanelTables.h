#pragma once

#include <array>
#include <cstdint>

// Constant tables that the parameter layout, the engine and the panel share. They live in a
// header with no GUI dependency so the engine can read the scale masks.
namespace vlk::hw
{
// The six macro parameter ids in deck order.
inline constexpr std::array<const char*, 6> kMacroIds { "macroTune", "macroClean", "macroTone",
                                                        "macroBody", "macroSpace", "macroLevel" };

// The note keyboard's tables. The panel's NoteKeyboard component derives from this, so
// NoteKeyboard::names and NoteKeyboard::scaleMask name the same storage.
struct NoteKeyboardTables
{
    // Pitch-class names, index = pitch class (0 = C).
    static constexpr std::array<const char*, 12> names {
        "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
    };

    // Row = tuneScale choice, column = semitones above the key; 1 when the degree is in the scale.
    static constexpr std::uint8_t scaleMask[8][12] {
        { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, // Chromatic
        { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 }, // Major
        { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, // Minor
        { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 }, // Harmonic Minor
        { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0 }, // Dorian
        { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 }, // Mixolydian
        { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 }, // Major Pentatonic
        { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0 }, // Minor Pentatonic
    };
};
} // namespace vlk::hw
