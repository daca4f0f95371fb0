#pragma once

#include <array>

// The parameters the audio thread reads, in the order of the processor's cached value
// pointers. Grouped so that a band or unit index can be added to the first entry of a group.
// Laid out by hand: the formatter's layout of this macro changes each time it runs.
// clang-format off
#define VLK_RAW_PARAMS(X)                                                                                              \
    X (tuneOn) X (tunePath) X (tuneKey) X (tuneScale) X (tuneAmount) X (tuneSpeed) X (tuneHumanize)                    \
    X (tuneThroat) X (tuneNote0) X (tuneNote1) X (tuneNote2) X (tuneNote3) X (tuneNote4) X (tuneNote5)                 \
    X (tuneNote6) X (tuneNote7) X (tuneNote8) X (tuneNote9) X (tuneNote10) X (tuneNote11)                              \
    X (mode) X (inGain) X (outGain) X (inHpOn) X (inHpFreq) X (gateOn) X (gateThresh) X (gateRange)                    \
    X (gateRelease) X (breathOn) X (breathAmt) X (breathSens) X (cleanOn) X (cleanAmt)                                 \
    X (eq1On) X (eq2On) X (eq3On) X (eq4On) X (eq5On)                                                                  \
    X (eq1Freq) X (eq2Freq) X (eq3Freq) X (eq4Freq) X (eq5Freq)                                                        \
    X (eq1Gain) X (eq2Gain) X (eq3Gain) X (eq4Gain) X (eq5Gain)                                                        \
    X (eq1Q) X (eq2Q) X (eq3Q) X (eq4Q) X (eq5Q) X (eq1Type) X (eq5Type)                                               \
    X (dhOn) X (dhAmt) X (dhSpeed) X (deOn) X (deAmt) X (deFreq) X (deListen)                                          \
    X (c1On) X (c1Amount) X (c1Speed) X (c1Blend) X (c1Manual) X (c1Thresh) X (c1Ratio) X (c1Knee)                     \
    X (c1Attack) X (c1Release) X (c1ScHp)                                                                              \
    X (c2On) X (c2Amount) X (c2Speed) X (c2Blend) X (c2Manual) X (c2Thresh) X (c2Ratio) X (c2Knee)                     \
    X (c2Attack) X (c2Release) X (c2ScHp)                                                                              \
    X (satOn) X (satType) X (satDrive) X (satTone) X (satMix) X (airOn) X (airAmt) X (airFreq)                         \
    X (dblOn) X (dblVoices) X (dblDetune) X (dblTime) X (dblFormant) X (dblWidth) X (dblLevel)                         \
    X (dlyOn) X (dlySync) X (dlyTimeMs) X (dlyFeedback) X (dlyTone) X (dlyPingPong) X (dlyMix) X (dlyDuck)             \
    X (revOn) X (revSpace) X (revDecay) X (revPreDelay) X (revTone) X (revWidth) X (revMix) X (revDuck)                \
    X (macroTune) X (macroClean) X (macroTone) X (macroBody) X (macroSpace) X (macroLevel)                             \
    X (riderOn) X (riderTarget) X (riderSpeed) X (riderRange) X (limOn) X (limCeiling)
// clang-format on

namespace vlk::params::raw
{
enum Index : int
{
#define VLK_RAW_ENUM(name) name,
    VLK_RAW_PARAMS (VLK_RAW_ENUM)
#undef VLK_RAW_ENUM
        count
};

inline constexpr std::array<const char*, count> ids {
#define VLK_RAW_NAME(name) #name,
    VLK_RAW_PARAMS (VLK_RAW_NAME)
#undef VLK_RAW_NAME
};

static_assert (count == 128, "the audio thread caches 128 parameters");

// The pull indexes bands, notes and compressor units from the first entry of their group.
static_assert (tuneNote11 == tuneNote0 + 11 && eq5On == eq1On + 4 && eq5Freq == eq1Freq + 4 && eq5Gain == eq1Gain + 4 &&
               eq5Q == eq1Q + 4);
static_assert (c1ScHp == c1On + 10 && c2On == c1On + 11 && c2ScHp == c2On + 10);
} // namespace vlk::params::raw
