#pragma once

#include "editor/StationTable.h"

#include <vector>

namespace vlk::hw
{
// One page of a station's soft cells on the screen; the tabs show its title.
struct StationPage
{
    const char* title;
    std::vector<SoftCell> cells;
};

// A station's pages: "MAIN" with the row's cells, then the extra pages of the larger stations
// (SHAPE's EQ bands, COMP's OPTO, SPACE's DELAY and REVERB). Station numbers outside 0..7 are
// clamped. Pure.
std::vector<StationPage> pagesForStation (int station);
} // namespace vlk::hw
