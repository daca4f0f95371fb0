#pragma once

#include <array>
#include <cstddef>

// The eight stations of the panel, numbered everywhere 0 IN, 1 TUNE, 2 SHAPE, 3 COMP,
// 4 COLOR, 5 DOUBLE, 6 SPACE, 7 LEVEL. The deck, the plate's knob labels, the screen, the
// scope, the stage rail and the soft rail all read this one table.
namespace vlk::hw
{
// A secondary control shown as a soft cell on the screen. A null id ends a list.
struct SoftCell
{
    const char* id;
    const char* label;
};

struct StationRow
{
    const char* name;
    const char* onParam;                // the station's main switch; null for IN
    std::array<const char*, 6> knobIds; // the deck's knobs in DESIGN; null where fewer than six
    std::array<const char*, 6> knobLabels;
    std::array<SoftCell, 10> cells; // null-terminated when fewer than ten
};

// The stations by number, for the parts that treat one of them in a way of its own.
enum Station : int
{
    stationIn,
    stationTune,
    stationShape,
    stationComp,
    stationColor,
    stationDouble,
    stationSpace,
    stationLevel
};

inline constexpr int kNumStations = 8;
inline constexpr int kDefaultStation = stationTune; // a new editor starts on TUNE

extern const std::array<StationRow, kNumStations> kStations;

// Number of deck knobs and soft cells a station has (the non-null entries).
int knobCount (const StationRow& row) noexcept;
int cellCount (const StationRow& row) noexcept;
} // namespace vlk::hw
