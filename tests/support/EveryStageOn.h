#pragma once

// The whole chain working: every stage and every optional part of a stage switched on
// (doubler with four voices, delay, reverb, gate, cleanup, the five EQ bands with some gain,
// both compressors, saturation, air, rider and limiter), in plain parameter units. Shared by
// the processor's acceptance tests and the chain benchmark.
namespace vlk::test
{
struct PlainSetting
{
    const char* id;
    float plain;
};

inline constexpr PlainSetting kEveryStageOn[] {
    { "mode", 1 },       { "inHpOn", 1 }, { "gateOn", 1 },     { "breathOn", 1 }, { "cleanOn", 1 },  { "tuneOn", 1 },
    { "tunePath", 1 },   { "eq1On", 1 },  { "eq1Gain", 2 },    { "eq2On", 1 },    { "eq2Gain", -3 }, { "eq3On", 1 },
    { "eq3Gain", 1.5f }, { "eq4On", 1 },  { "eq4Gain", 2.5f }, { "eq5On", 1 },    { "eq5Gain", 3 },  { "dhOn", 1 },
    { "deOn", 1 },       { "c1On", 1 },   { "c2On", 1 },       { "satOn", 1 },    { "airOn", 1 },    { "dblOn", 1 },
    { "dblVoices", 1 },  { "dlyOn", 1 },  { "revOn", 1 },      { "riderOn", 1 },  { "limOn", 1 },
};

// Wet levels low enough, and echoes late enough, that an impulse's direct path stays the
// loudest sample of the output, so its position measures the chain's delay.
inline constexpr PlainSetting kDirectPathDominates[] {
    { "dblLevel", 0.1f }, { "dlyMix", 0.1f }, { "dlySync", 4 }, { "revMix", 0.1f }, { "revPreDelay", 40 },
};
} // namespace vlk::test
