#pragma once

// The tone axis every 40-value curve of the matching lives on: 40 bands equally spaced on
// the mel scale from 60 Hz to 16 kHz. Stateless apart from two constants; any thread.
namespace vlk::analysis
{
inline constexpr int kToneBands = 40;
inline constexpr double kToneAxisLowHz = 60.0;
inline constexpr double kToneAxisHighHz = 16000.0;

// mel (f) = 2595 log10 (1 + f / 700), f in Hz (O'Shaughnessy, 1987).
double melOf (double hz) noexcept;

// The band (0 to 39) a frequency falls into; -1 below 60 Hz, above 16 kHz or for NaN.
int melBandOf (double hz) noexcept;
} // namespace vlk::analysis
