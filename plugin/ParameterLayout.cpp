/*
 * Builds the plugin's complete parameter set: ids, display names, ranges, defaults and the
 * handling of typed text. createLayout sends each entry through a small builder to one of three
 * factories, and the layout takes ownership of what they return. A parameter's text function has
 * to know that parameter's current value, yet it is made before the parameter exists. Each factory
 * therefore shares a holder with the function and fills it in once the parameter is constructed.
 * The ids are the keys the rest of the plugin looks parameters up by, so they must match those
 * used there and in the preset rows.
 */
#include "ParameterLayout.h"

#include "ValueTexts.h"
#include "common/PanelTables.h"

namespace vlk::params
{
namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using Range = juce::NormalisableRange<float>;

    // Values snap to steps of `interval` counted from `start`: with a step of 0.001 from 0, 0.1234
    // becomes 0.123.
    Range linear (float start, float end, float interval)
    {
        return { start, end, interval };
    }

    // Skewed ranges are continuous and put their centre at the normalised value 0.5.
    Range skewed (float start, float end, float centre)
    {
        Range range { start, end, 0.0f };
        // The centre must lie strictly between the ends. For 20 to 400 centred on 90, the skew is
        // ln 0.5 / ln (70 / 380), about 0.41, so half the travel covers 20 to 90.
        range.setSkewForCentre (centre);
        return range;
    }

    juce::StringArray pitchClassNames()
    {
        // One list serves both the key choice and the names of the twelve note switches, so its
        // order fixes what a key index means and must reach at least twelve names.
        juce::StringArray names;
        for (auto* name : vlk::hw::NoteKeyboardTables::names)
            names.add (name);
        return names;
    }

    struct Builder
    {
        // Borrowed, so the layout must outlive the builder.
        Layout& layout;

        void real (const juce::String& id, const juce::String& name, Range range, float def)
        {
            layout.add (makeFloat (id, name, range, def));
        }
        void toggle (const juce::String& id, const juce::String& name, bool def)
        {
            layout.add (makeBool (id, name, def));
        }
        void choice (const juce::String& id, const juce::String& name, const juce::StringArray& names, int def)
        {
            layout.add (makeChoice (id, name, names, def));
        }
    };

    // What differs between the two compressor units; their remaining settings are written once in
    // createLayout's loop. The values must fit the ranges given there, for example a ratio within
    // 1.5 to 20.
    struct CompUnitDefaults
    {
        const char* idPrefix;
        const char* displayPrefix;
        float amount, speed, ratio, attack, release;
    };
} // namespace

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue)
{
    // Looked up once from the id and copied into both functions, so showing a value and reading
    // typed text use the same format.
    const auto format = textFormatFor (id);
    // Shared because the text function is copied into the parameter and must still see the pointer
    // that is set afterwards.
    auto holder = std::make_shared<ParameterHolder<juce::AudioParameterFloat>>();
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([format] (float value, int maximumLength)
                                                        { return text::valueText (format, value, maximumLength); })
                          .withValueFromStringFunction (
                              [format, holder] (const juce::String& typed)
                              {
                                  // Text that can't be parsed returns the present value, so a
                                  // typing mistake leaves the parameter where it was. The value is
                                  // in plain units, not 0 to 1.
                                  const auto current = holder->parameter != nullptr ? holder->parameter->get() : 0.0f;
                                  return text::parseValue (format, typed).value_or (current);
                              });
    auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range,
                                                                  defaultValue, attributes);
    // Has to follow construction. Handing the unique_ptr on to the layout moves only ownership,
    // not the object, so this pointer stays valid for as long as the parameter lives.
    holder->parameter = parameter.get();
    return parameter;
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name, bool defaultValue)
{
    auto holder = std::make_shared<ParameterHolder<juce::AudioParameterBool>>();
    auto attributes = juce::AudioParameterBoolAttributes().withValueFromStringFunction (
        [holder] (const juce::String& typed)
        {
            // The holder is empty until the parameter has been constructed, and the switch then
            // reads as off.
            const bool current = holder->parameter != nullptr && holder->parameter->get();
            return text::parseSwitch (typed).value_or (current);
        });
    auto parameter =
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue, attributes);
    holder->parameter = parameter.get();
    return parameter;
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const juce::StringArray& choices, int defaultIndex)
{
    auto holder = std::make_shared<ParameterHolder<juce::AudioParameterChoice>>();
    // The names are copied into the function because the caller's array is only borrowed, and the
    // braced lists in createLayout are temporaries that are gone after the call.
    auto attributes = juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
        [names = choices, holder] (const juce::String& typed)
        {
            // The fallback is an index into the names, not a normalised value.
            const int current = holder->parameter != nullptr ? holder->parameter->getIndex() : 0;
            return text::parseChoice (names, typed).value_or (current);
        });
    auto parameter = std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                                   defaultIndex, attributes);
    holder->parameter = parameter.get();
    return parameter;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    // The order of the calls below is the order in which the parameters are listed. A default also
    // matters beyond a new instance: applyFactoryPreset returns every parameter but mode, bypass
    // and gmBypass to it before applying a row's overrides, so changing one alters each preset
    // that doesn't override it.
    Layout layout;
    Builder b { layout };
    const auto unit = linear (0.0f, 1.0f, 0.001f);
    const auto bipolar = linear (-1.0f, 1.0f, 0.001f);
    const auto gain = linear (-24.0f, 24.0f, 0.01f);

    b.choice ("mode", "Mode", { "Track", "Mix" }, 1);
    b.real ("inGain", "Input Gain", gain, 0.0f);
    b.real ("outGain", "Output Gain", gain, 0.0f);
    b.toggle ("bypass", "Bypass", false);
    b.toggle ("gmBypass", "Gain-Matched Bypass", false);
    // matchAmountNow reads this in plain units, so the default arrives as 100, not as a fraction.
    b.real ("matchAmount", "Match Amount", linear (0.0f, 150.0f, 0.1f), 100.0f);

    // Ids and names are paired by position, so the two tables must keep the same order. At 0.5,
    // macroScale gives 2 x v x 0.5 = v, so a new instance leaves in-range values unscaled.
    for (size_t i = 0; i < vlk::hw::kMacroIds.size(); ++i)
        b.real (vlk::hw::kMacroIds[i], macroNames[i], unit, 0.5f);

    b.toggle ("inHpOn", "HP Filter", true);
    b.real ("inHpFreq", "HP Frequency", skewed (20.0f, 400.0f, 90.0f), 80.0f);
    b.toggle ("gateOn", "Gate", false);
    b.real ("gateThresh", "Gate Threshold", linear (-80.0f, 0.0f, 0.1f), -55.0f);
    b.real ("gateRange", "Gate Range", linear (0.0f, 40.0f, 0.1f), 18.0f);
    b.real ("gateRelease", "Gate Release", skewed (20.0f, 500.0f, 100.0f), 120.0f);
    b.toggle ("breathOn", "Breath Control", true);
    b.real ("breathAmt", "Breath Amount", unit, 0.4f);
    b.real ("breathSens", "Breath Sensitivity", unit, 0.5f);
    b.toggle ("cleanOn", "Cleanup", false);
    b.real ("cleanAmt", "Cleanup Amount", unit, 0.3f);

    const auto pitchClasses = pitchClassNames();
    b.toggle ("tuneOn", "Tune", true);
    b.choice ("tunePath", "Tune Path", { "Classic", "Natural" }, 1);
    b.choice ("tuneKey", "Key", pitchClasses, 0);
    // Preset rows give a choice as its index, so an entry inserted in the middle would shift the
    // meaning of those after it: 2 is Minor here.
    b.choice ("tuneScale", "Scale",
              { "Chromatic", "Major", "Minor", "Harmonic Minor", "Dorian", "Mixolydian", "Major Pentatonic",
                "Minor Pentatonic" },
              0);
    b.real ("tuneAmount", "Correction", unit, 1.0f);
    b.real ("tuneSpeed", "Retune Speed", unit, 0.5f);
    b.real ("tuneHumanize", "Humanize", unit, 0.3f);
    b.real ("tuneThroat", "Throat", bipolar, 0.0f);
    for (int i = 0; i < 12; ++i)
        b.toggle ("tuneNote" + juce::String (i), "Note " + pitchClasses[i], true);

    // One default per band. Band ids count from 1 and the array from 0, hence n - 1 below.
    const float bandFreq[5] { 120.0f, 350.0f, 1200.0f, 4000.0f, 10000.0f };
    for (int n = 1; n <= 5; ++n)
    {
        const auto id = "eq" + juce::String (n);
        const auto name = "EQ " + juce::String (n);
        b.toggle (id + "On", name, false);
        // The centre is about the square root of 20 x 20000, which puts the middle of the travel
        // halfway in octaves. The Q centre follows the same rule: the root of 0.3 x 10 is about
        // 1.73.
        b.real (id + "Freq", name + " Frequency", skewed (20.0f, 20000.0f, 632.0f), bandFreq[n - 1]);
        b.real (id + "Gain", name + " Gain", linear (-15.0f, 15.0f, 0.01f), 0.0f);
        b.real (id + "Q", name + " Q", skewed (0.3f, 10.0f, 1.73f), 0.9f);
    }
    // Just the two outer bands get a type. readFitDezer reads the first one's index as an integer,
    // so the order of its names matters.
    b.choice ("eq1Type", "EQ 1 Type", { "Shelf", "Bell", "Cut" }, 0);
    b.choice ("eq5Type", "EQ 5 Type", { "Shelf", "Bell", "Cut" }, 0);

    b.toggle ("dhOn", "De-Harsh", true);
    b.real ("dhAmt", "De-Harsh Amount", unit, 0.35f);
    b.real ("dhSpeed", "De-Harsh Speed", unit, 0.5f);
    b.toggle ("deOn", "De-Ess", true);
    b.real ("deAmt", "De-Ess Amount", unit, 0.4f);
    b.real ("deFreq", "De-Ess Frequency", skewed (3000.0f, 12000.0f, 6000.0f), 6500.0f);
    b.toggle ("deListen", "De-Ess Listen", false);

    // Filled by position as amount, speed, ratio, attack, release: the first unit starts at ratio
    // 4, attack 1 and release 120.
    const CompUnitDefaults units[2] { { "c1", "FET", 0.35f, 0.7f, 4.0f, 1.0f, 120.0f },
                                      { "c2", "Opto", 0.3f, 0.3f, 2.5f, 10.0f, 400.0f } };
    for (const auto& u : units)
    {
        // The prefix yields ids such as c1On and c2Release, so both units have the same set of
        // controls.
        const juce::String id (u.idPrefix), name (u.displayPrefix);
        b.toggle (id + "On", name, true);
        b.real (id + "Amount", name + " Amount", unit, u.amount);
        b.real (id + "Speed", name + " Speed", unit, u.speed);
        b.real (id + "Blend", name + " Blend", unit, 1.0f);
        b.toggle (id + "Manual", name + " Manual", false);
        b.real (id + "Thresh", name + " Threshold", linear (-60.0f, 0.0f, 0.1f), -24.0f);
        b.real (id + "Ratio", name + " Ratio", skewed (1.5f, 20.0f, 4.0f), u.ratio);
        b.real (id + "Knee", name + " Knee", linear (0.0f, 24.0f, 0.1f), 6.0f);
        b.real (id + "Attack", name + " Attack", skewed (0.1f, 100.0f, 5.0f), u.attack);
        b.real (id + "Release", name + " Release", skewed (20.0f, 2000.0f, 250.0f), u.release);
        b.real (id + "ScHp", name + " SC High-Pass", skewed (20.0f, 500.0f, 100.0f), 100.0f);
    }

    b.toggle ("satOn", "Saturation", true);
    b.choice ("satType", "Saturation Type", { "Tape", "Tube", "Present" }, 1);
    b.real ("satDrive", "Drive", unit, 0.25f);
    b.real ("satTone", "Saturation Tone", bipolar, 0.0f);
    b.real ("satMix", "Saturation Mix", unit, 1.0f);
    b.toggle ("airOn", "Air", true);
    b.real ("airAmt", "Air Amount", unit, 0.3f);
    b.real ("airFreq", "Air Frequency", skewed (8000.0f, 16000.0f, 11300.0f), 12000.0f);

    b.toggle ("dblOn", "Double", false);
    // The stored value is the index, not the number of voices: 0 stands for "2" and 1 for "4".
    b.choice ("dblVoices", "Double Voices", { "2", "4" }, 0);
    b.real ("dblDetune", "Double Detune", linear (0.0f, 50.0f, 0.1f), 12.0f);
    b.real ("dblTime", "Double Time Spread", linear (0.0f, 40.0f, 0.1f), 15.0f);
    b.real ("dblFormant", "Double Formant Spread", unit, 0.2f);
    b.real ("dblWidth", "Double Width", unit, 0.8f);
    b.real ("dblLevel", "Double Level", unit, 0.5f);

    b.toggle ("dlyOn", "Delay", false);
    // Index 4 selects "1/4" as the default.
    b.choice ("dlySync", "Delay Sync", { "Slap 80", "Slap 120", "1/8", "1/8 Dot", "1/4", "1/2", "Free" }, 4);
    b.real ("dlyTimeMs", "Delay Time", skewed (30.0f, 1200.0f, 250.0f), 250.0f);
    b.real ("dlyFeedback", "Delay Feedback", linear (0.0f, 0.9f, 0.001f), 0.35f);
    b.real ("dlyTone", "Delay Tone", bipolar, -0.2f);
    b.toggle ("dlyPingPong", "Ping-Pong", false);
    b.real ("dlyMix", "Delay Mix", unit, 0.18f);
    b.real ("dlyDuck", "Delay Duck", unit, 0.6f);

    b.toggle ("revOn", "Reverb", true);
    b.choice ("revSpace", "Space", { "Booth", "Plate", "Room", "Hall", "Chamber", "Air" }, 1);
    // The default equals the centre, so the control starts at a normalised 0.5, as the delay time
    // does at 250.
    b.real ("revDecay", "Reverb Decay", skewed (0.3f, 8.0f, 1.6f), 1.6f);
    b.real ("revPreDelay", "Pre-Delay", linear (0.0f, 200.0f, 0.1f), 40.0f);
    b.real ("revTone", "Reverb Tone", bipolar, 0.0f);
    b.real ("revWidth", "Reverb Width", unit, 0.9f);
    b.real ("revMix", "Reverb Mix", unit, 0.15f);
    b.real ("revDuck", "Reverb Duck", unit, 0.5f);

    b.toggle ("riderOn", "Rider", true);
    b.real ("riderTarget", "Rider Target", linear (-30.0f, -12.0f, 0.1f), -18.0f);
    b.real ("riderSpeed", "Rider Speed", unit, 0.5f);
    b.real ("riderRange", "Rider Range", linear (0.0f, 12.0f, 0.1f), 6.0f);
    b.toggle ("limOn", "Limiter", true);
    b.real ("limCeiling", "Limiter Ceiling", linear (-6.0f, 0.0f, 0.01f), -1.0f);

    // The layout owns the parameters, so returning it hands them all to the caller.
    return layout;
}
} // namespace vlk::params
