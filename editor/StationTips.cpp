/*
 * Turns a macro slot or a parameter id into tooltip text. Macro tips are picked by index, while
 * parameter tips go through a chain of sources that stops at the first one with an answer: a text
 * chosen by DSP revision, the main table, the shared EQ wording, then the compressors' manual
 * settings. Inside the chain the texts travel as plain pointers to string literals, with null
 * meaning not found. They become a juce::String only on return, and an id that no source knows
 * gives an empty one.
 */
#include "StationTips.h"

namespace vlk::hw
{
namespace
{
    // Pairs a parameter id with its tip. The tables cover more ids than the station table lists:
    // c2Speed and dlyTimeMs have tips here but are neither a knob nor a cell in kStations.
    struct Tip
    {
        // Must match the parameter id exactly, including case; a misspelt id raises no error, its
        // tip just stays empty.
        const char* id;
        // UTF-8 bytes in a string literal, which lives as long as the program, so the lookups can
        // hand out the bare pointer without copying or freeing.
        const char* text;
    };

    // Ids are unique; searched in this order.
    constexpr Tip kStationTips[] {
        { "inHpOn", "HP — high-pass the take; rumble and plosive floor" },
        { "inHpFreq", "HP FREQ — where the low cut sits; 20–400 Hz" },
        { "gateOn", "GATE — silence between phrases; lookahead in Mix mode" },
        { "gateThresh", "THRESH — where the gate opens; -80–0 dB" },
        { "gateRange", "RANGE — how far closed audio drops; 0–40 dB, never a hard mute" },
        { "gateRelease", "REL — how fast the gate closes; 20–500 ms" },
        { "breathOn", "BREATH — turns breaths down, never off; detector driven" },
        { "breathAmt", "AMOUNT — how far breaths drop; up to 14 dB at full" },
        { "cleanOn", "CLEAN — a gentle floor under room noise and hiss" },
        { "cleanAmt", "FLOOR — how much low-level cleanup; 0–100 %" },
        { "tuneOn", "TUNE — pitch correction on or off; 10 ms crossfade" },
        { "tunePath", "PATH — Classic is the hard-tune sound at 0.1 ms; Natural keeps formants" },
        { "tuneKey", "KEY — the song's key; targets snap to it" },
        { "tuneScale", "SCALE — which notes are legal targets" },
        { "tuneAmount", "AMOUNT — correction strength; 0–100 %" },
        { "tuneSpeed", "SPEED — retune speed; 100 % is the snap, 0 % rides at 400 ms" },
        { "tuneHumanize", "HUMANIZE — leaves small deviations alone; held notes keep life" },
        { "tuneThroat", "THROAT — formant shift, Natural path only; +/-100 % is +/-6 st" },
        { "eq1Gain", "LOW — low shelf around 120 Hz; +/-15 dB" },
        { "eq2Gain", "BODY — bell around 350 Hz; +/-15 dB" },
        { "eq3Gain", "MID — bell around 1.2 kHz; +/-15 dB" },
        { "eq4Gain", "PRESENCE — bell around 4 kHz; +/-15 dB" },
        { "eq5Gain", "TOP — high shelf around 10 kHz; +/-15 dB" },
        { "eq1Type", "LOW TYPE — shelf, bell or cut" },
        { "eq5Type", "TOP TYPE — shelf, bell or cut" },
        { "dhOn", "DE-HARSH — dynamic resonance control, 2–9 kHz; cuts excess, not brightness" },
        { "dhAmt", "AMOUNT — how deep the harsh bands may cut; up to 10 dB" },
        { "dhSpeed", "SPEED — how fast the bands react" },
        { "deOn", "DE-ESS — dynamic high shelf, program adaptive" },
        { "deAmt", "AMOUNT — how hard esses come down; up to 14 dB" },
        { "deFreq", "FREQ — where the ess band starts; 3–12 kHz" },
        { "deListen", "LISTEN — solo what the de-esser hears" },
        { "c1On", "FET — fast attitude compressor, first in line" },
        { "c1Amount", "AMOUNT — drive into the FET; more is more grab" },
        { "c1Speed", "SPEED — FET attack and release together; 100 % is fastest" },
        { "c1Blend", "BLEND — parallel mix of the FET stage" },
        { "c1Manual", "MANUAL — unlock the full set; Amount and Speed go dormant" },
        { "c1Thresh", "THRESH — manual tier; -60–0 dB" },
        { "c1Ratio", "RATIO — manual tier; 1.5–20" },
        { "c1Attack", "ATTACK — manual tier; 0.1–100 ms" },
        { "c1Release", "RELEASE — manual tier; 20–2000 ms" },
        { "c1ScHp", "SC HP — sidechain high-pass; 20–500 Hz" },
        { "c2On", "OPTO — slow glue compressor, second in line" },
        { "c2Amount", "AMOUNT — opto peak reduction; turn up for more gain reduction" },
        { "c2Speed", "SPEED — scales the opto attack and program release; 100 % is fastest" },
        { "c2Blend", "BLEND — parallel mix of the opto stage" },
        { "satOn", "SAT — harmonic color on or off" },
        { "satType", "CHARACTER — Tape is gentle, Tube is warm, Present is forward" },
        { "satDrive", "DRIVE — how hard the color works; 0–100 %" },
        { "satTone", "TONE — tilt around 1.2 kHz; +/-100 % is +/-3 dB" },
        { "satMix", "MIX — parallel blend of the colored path" },
        { "airOn", "AIR — the top shelf, done with taste" },
        { "airAmt", "AMOUNT — up to +6 dB of air" },
        { "airFreq", "FREQ — where the air sits; 8–16 kHz" },
        { "dblOn", "DOUBLE — micro-pitch doubler; detuned voices around the lead" },
        { "dblVoices", "VOICES — two or four" },
        { "dblDetune", "DETUNE — voice spread; 0–50 cents" },
        { "dblTime", "TIME — voice delay stagger; 0–40 ms" },
        { "dblFormant", "FORMANT — body difference between voices" },
        { "dblWidth", "WIDTH — stereo spread; mono-safe by detune" },
        { "dblLevel", "LEVEL — doubles under the lead; 0–100 %" },
        { "dlyOn", "DELAY — tempo-synced echo, ducked under the voice" },
        { "dlySync", "SYNC — slap times or note values" },
        { "dlyTimeMs", "TIME — free delay time; 30–1200 ms. Stored until SYNC is set to Free" },
        { "dlyFeedback", "FEEDBACK — echo repeats; 0–90 %" },
        { "dlyTone", "TONE — darker or brighter repeats" },
        { "dlyPingPong", "PING PONG — repeats alternate sides" },
        { "dlyMix", "MIX — echo level; 0–100 %" },
        { "dlyDuck", "DUCK — echoes drop while the voice sings; tails bloom after" },
        { "revOn", "REVERB — vocal-tuned spaces, ducked under the voice" },
        { "revSpace", "SPACE — Booth to Air; each a different room" },
        { "revDecay", "DECAY — tail length; 0.3–8 s" },
        { "revPreDelay", "PRE — gap before the room; 0–200 ms" },
        { "revTone", "REV TONE — darker or brighter tail" },
        { "revWidth", "WIDTH — stereo size of the wet" },
        { "revMix", "MIX — reverb level; 0–100 %" },
        { "revDuck", "DUCK — reverb drops while the voice sings" },
        { "riderOn", "RIDER — rides the fader toward the target; a fader, not a compressor" },
        { "riderTarget", "TARGET — the loudness it rides toward; -30 to -12 LUFS" },
        { "riderSpeed", "SPEED — how fast the fader moves; 1–8 dB per second" },
        { "riderRange", "RANGE — the most it may ride; 0–12 dB" },
        { "limOn", "LIMIT — a safety, not a maximizer" },
        { "limCeiling", "CEILING — the peak it protects; -6–0 dB" },
        { "inGain", "IN — input trim; -24–+24 dB" },
        { "outGain", "OUT — output trim; -24–+24 dB" },
    };

    // The compressors' manual settings that the table above leaves out.
    constexpr Tip kManualCompressorTips[] {
        { "c1Knee", "FET manual knee, 0 to 24 dB. Stored for use when MANUAL is engaged." },
        { "c2Manual", "OPTO manual mode uses threshold, ratio, knee, attack and release instead of Amount and Speed." },
        { "c2Thresh", "OPTO manual threshold, -60 to 0 dB. Stored until MANUAL is engaged." },
        { "c2Ratio", "OPTO manual ratio, 1.5 to 20. Stored until MANUAL is engaged." },
        { "c2Knee", "OPTO manual knee, 0 to 24 dB. Stored until MANUAL is engaged." },
        { "c2Attack", "OPTO manual attack, 0.1 to 100 ms. Stored until MANUAL is engaged." },
        { "c2Release",
          "OPTO manual release, 20 to 2000 ms. Stored until MANUAL is engaged; auto uses program-dependent release." },
        { "c2ScHp", "OPTO detector high-pass, 20 to 500 Hz; active in both auto and manual modes." },
    };

    // N is deduced from the array passed in, so one function serves both tables and adding a row
    // needs no count to be updated.
    template <size_t N> const char* find (const Tip (&table)[N], const juce::String& id)
    {
        // A linear scan that compares characters, not pointers; if an id were listed twice, the
        // first row would win.
        for (const auto& tip : table)
            if (id == tip.id)
                return tip.text;
        // Null tells the caller to try its next source, which an empty string could not do as
        // plainly.
        return nullptr;
    }

    // The EQ bands' switches, frequencies and Q share one text each.
    const char* eqBandTip (const juce::String& id)
    {
        // Without the prefix test, the suffixes below would give EQ wording to an unrelated id
        // that ends the same way and that the main table lacks.
        if (! id.startsWith ("eq"))
            return nullptr;
        // The band number is not looked at, so eq1On and eq4On get the same text. The suffix tests
        // exclude one another, so their order does not matter.
        if (id.endsWith ("On"))
            return "Enable this EQ band; frequency, gain, Q and type retain their stored settings.";
        if (id.endsWith ("Freq"))
            return "EQ center or corner frequency, 20 to 20000 Hz.";
        if (id.endsWith ("Q"))
            return "EQ bandwidth and resonance, Q 0.3 to 10.";
        // Gains and types have no shared text. The main table answers for the five gains, eq1Type
        // and eq5Type before this function is reached; an id such as eq3Type ends up with no tip.
        return nullptr;
    }
} // namespace

// The legacy flag changes slot 1 alone; the other five slots read the same under either revision.
juce::String macroTip (int slot, bool legacy)
{
    // Must come before the array access below. The size is cast to int so that a negative slot is
    // compared as signed: -1 and 6 both return an empty string.
    if (slot < 0 || slot >= (int) kMacroTips.size())
        return {};
    return juce::String::fromUTF8 (slot == 1 && legacy ? kLegacyCleanTip : kMacroTips[(size_t) slot]);
}

// Each step runs only while no text has been found. For example, c2Ratio misses the main table, is
// turned away by eqBandTip for its prefix, and is found in the manual compressor table.
juce::String stationTip (const juce::String& parameterId, bool legacy)
{
    const char* text = nullptr;
    // SENS is kept out of the tables because its text depends on the revision, and the two
    // wordings run in opposite directions: under legacy a higher setting catches fewer breaths,
    // otherwise it catches more. A row for breathSens in the main table would never be reached.
    if (parameterId == "breathSens")
        text = legacy ? "SENS — how quiet a sound must be to count as a breath; higher counts only quieter sounds, "
                        "lower catches more"
                      : "SENS — how loud a breath may be and still be turned down; higher also catches louder breaths";
    // The main table goes before the shared EQ wording, so a band's own text, such as the one for
    // eq1Gain, takes precedence over a general one.
    if (text == nullptr)
        text = find (kStationTips, parameterId);
    if (text == nullptr)
        text = eqBandTip (parameterId);
    if (text == nullptr)
        text = find (kManualCompressorTips, parameterId);
    // Null must not reach fromUTF8, so a failed search becomes an empty string here. The EQ and
    // manual compressor texts are plain ASCII, which is also valid UTF-8, so the same conversion
    // suits every source.
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}
} // namespace vlk::hw
