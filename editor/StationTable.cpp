/*
 * Holds the constant table that gives each station its name, main switch, deck knobs and soft
 * cells as parameter ids with labels, and counts the filled entries of a row. A reader picks a row
 * by station number, then asks knobCount or cellCount how much of its fixed-size arrays is in use.
 * The two counts treat null differently: among knobs it is an empty slot, while among cells the
 * first one ends the list.
 */
#include "StationTable.h"

namespace vlk::hw
{
// Rows are found by position, so their order must match the Station enum: kStations[stationComp]
// is the fourth row. A knob's id and label share an index, so nulls must fall at the same places
// in both arrays. Cells left out of a row are zero-initialised, and their null ids serve as the
// end mark.
const std::array<StationRow, kNumStations> kStations { {
    { "IN",
      nullptr,
      { "inGain", "inHpFreq", "gateThresh", "gateRange", "breathAmt", "cleanAmt" },
      { "IN GAIN", "HP FREQ", "THRESH", "RANGE", "BREATH", "FLOOR" },
      { { { "inHpOn", "HP" },
          { "gateOn", "GATE" },
          { "gateRelease", "REL" },
          { "breathOn", "BREATH" },
          { "breathSens", "SENS" },
          { "cleanOn", "CLEAN" } } } },
    { "TUNE",
      "tuneOn",
      { "tuneAmount", "tuneSpeed", "tuneHumanize", "tuneThroat", nullptr, nullptr },
      { "AMOUNT", "SPEED", "HUMANIZE", "THROAT", nullptr, nullptr },
      { { { "tuneOn", "ENGAGE" }, { "tunePath", "PATH" }, { "tuneKey", "KEY" }, { "tuneScale", "SCALE" } } } },
    { "SHAPE",
      "dhOn",
      { "dhAmt", "deAmt", "eq1Gain", "eq2Gain", "eq4Gain", "eq5Gain" },
      { "DE-HARSH", "DE-ESS", "LOW", "BODY", "PRESENCE", "TOP" },
      { { { "dhOn", "DE-HARSH" },
          { "dhSpeed", "DH SPEED" },
          { "deOn", "DE-ESS" },
          { "deFreq", "DE FREQ" },
          { "deListen", "LISTEN" },
          { "eq3Gain", "MID" },
          { "eq1Type", "LOW TYPE" },
          { "eq5Type", "TOP TYPE" } } } },
    { "COMP",
      "c1On",
      { "c1Amount", "c1Speed", "c1Blend", "c2Amount", "c2Blend", nullptr },
      { "FET AMT", "FET SPEED", "FET BLEND", "OPTO AMT", "OPTO BLEND", nullptr },
      { { { "c1On", "FET" },
          { "c2On", "OPTO" },
          { "c1Manual", "MANUAL" },
          { "c1Thresh", "THRESH" },
          { "c1Ratio", "RATIO" },
          { "c1Attack", "ATTACK" },
          { "c1Release", "RELEASE" },
          { "c1ScHp", "SC HP" } } } },
    { "COLOR",
      "satOn",
      { "satDrive", "satTone", "satMix", "airAmt", "airFreq", nullptr },
      { "DRIVE", "TONE", "MIX", "AIR", "AIR FREQ", nullptr },
      { { { "satOn", "SAT" }, { "satType", "CHARACTER" }, { "airOn", "AIR" } } } },
    { "DOUBLE",
      "dblOn",
      { "dblDetune", "dblTime", "dblFormant", "dblWidth", "dblLevel", nullptr },
      { "DETUNE", "TIME", "FORMANT", "WIDTH", "LEVEL", nullptr },
      { { { "dblOn", "ENGAGE" }, { "dblVoices", "VOICES" } } } },
    { "SPACE",
      "revOn",
      { "dlyMix", "dlyFeedback", "dlyDuck", "revMix", "revDecay", "revDuck" },
      { "DLY MIX", "FEEDBACK", "DLY DUCK", "REV MIX", "DECAY", "REV DUCK" },
      { { { "dlyOn", "DELAY" },
          { "dlySync", "SYNC" },
          { "dlyTone", "DLY TONE" },
          { "dlyPingPong", "PING PONG" },
          { "revOn", "REVERB" },
          { "revSpace", "SPACE" },
          { "revPreDelay", "PRE" },
          { "revTone", "REV TONE" },
          { "revWidth", "WIDTH" } } } },
    { "LEVEL",
      "riderOn",
      { "riderTarget", "riderSpeed", "riderRange", "limCeiling", "outGain", nullptr },
      { "TARGET", "SPEED", "RANGE", "CEILING", "OUT", nullptr },
      { { { "riderOn", "RIDER" }, { "limOn", "LIMIT" } } } },
} };

int knobCount (const StationRow& row) noexcept
{
    int n = 0;
    // A null adds nothing but does not stop the loop: COLOR has five ids and one null, giving 5.
    for (auto* id : row.knobIds)
        n += id != nullptr ? 1 : 0;
    return n;
}

int cellCount (const StationRow& row) noexcept
{
    int n = 0;
    // The size test must come first, as a row with all ten cells filled has no null to stop at.
    // TUNE lists four cells, so index 4 is null and the count is 4.
    while (n < (int) row.cells.size() && row.cells[(std::size_t) n].id != nullptr)
        ++n;
    return n;
}
} // namespace vlk::hw
