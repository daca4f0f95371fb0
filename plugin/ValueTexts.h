#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The texts hosts show for parameter values and the reading of values the user types. Numbers
// are written and read with '.' as the decimal point whatever the process locale; a typed ','
// is read as a decimal point too. Any thread: nothing here locks or touches shared state.
namespace vlk::params
{
enum class TextFormat : int
{
    ratio = 0,       // "4.0:1"
    lufs = 1,        // "-18.0 LUFS"
    dbPerSecond = 2, // the 0..1 value shown as 1..8 dB/s
    decibels = 3,    // "-3.0 dB"
    milliseconds = 4,
    hertz = 5, // "80 Hz", "1.2 kHz"
    seconds = 6,
    cents = 7,
    percent = 8,  // a value already in percent
    q = 9,        // no unit
    fraction = 10 // a 0..1 value shown in percent
};

// The format of a float parameter, chosen from its id once, when the parameter is made.
TextFormat textFormatFor (const juce::String& parameterId);

// Shared between a parameter and its parser, which must answer with the parameter's current
// value for a text it cannot read. Filled once, while the parameter is made, before any other
// thread can see it; empty stands for the value 0, index 0 or off.
template <typename Parameter> struct ParameterHolder
{
    Parameter* parameter = nullptr;
};

namespace text
{
    // Fixed-point with `decimals` digits after the point (0: rounded half away from zero),
    // never a negative zero.
    juce::String number (double value, int decimals);

    // The text of a plain value, cut to `maximumLength` characters when that is above 0.
    juce::String valueText (TextFormat format, float plainValue, int maximumLength);

    // The plain value of a typed text: a signed decimal number with '.' or ',' and a unit the
    // format accepts (or none). Nothing for an unreadable text.
    std::optional<float> parseValue (TextFormat format, const juce::String& typed);

    // The index of the choice name equal to the trimmed text ignoring letter case.
    std::optional<int> parseChoice (const juce::StringArray& names, const juce::String& typed);

    // on/yes/true/1 and off/no/false/0, trimmed and ignoring letter case.
    std::optional<bool> parseSwitch (const juce::String& typed);
} // namespace text
} // namespace vlk::params
