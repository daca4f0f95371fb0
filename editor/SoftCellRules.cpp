/*
 * Attaches display rules to a soft cell according to its parameter id and, for compressor cells,
 * its station. The rules are closures over the state's atomics, so they are evaluated when the
 * cell asks, against the values of that moment, and the state has to outlive them. A cell whose id
 * matches no branch keeps the predicates it had.
 */
#include "SoftCellRules.h"

#include "editor/SoftCellComponent.h"
#include "editor/StationTable.h"

#include <atomic>
#include <cmath>

namespace vlk::hw
{
namespace
{
    // A rule on one parameter's raw value; false while the parameter is missing.
    std::function<bool()> whileRaw (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                    std::function<bool (float)> test)
    {
        // Looked up once and captured as a pointer, so each later call costs an atomic load
        // instead of a search by id.
        auto* raw = state.getRawParameterValue (id);
        return [raw, test = std::move (test)]
        { return raw != nullptr && test (raw->load (std::memory_order_relaxed)); };
    }
} // namespace

juce::String autoTimeReadout (float c1Speed, bool release)
{
    // Speed 1 gives the shortest time and speed 0 the longest: 0.02 to 0.8 ms for attack, 50 to
    // 1100 ms for release. At speed 0.7, p is 0.3 and the release is 50 * 22^0.3, shown as 126 MS.
    const double p = juce::jlimit (0.0, 1.0, 1.0 - (double) c1Speed);
    const double ms = release ? 50.0 * std::pow (22.0, p) : 0.02 * std::pow (40.0, p);
    const auto number = ms < 10.0 ? juce::String (ms, 1) : juce::String ((juce::int64) std::round (ms));
    return "AUTO  " + number + " MS";
}

void applySoftCellRules (SoftCellComponent& cell, juce::AudioProcessorValueTreeState& state, int station)
{
    const auto id = cell.getParameterId();
    const bool comp = station == stationComp;

    if (comp && (id == "c1Attack" || id == "c1Release"))
    {
        // The FET times follow its speed until MANUAL is on.
        cell.readoutActive = whileRaw (state, "c1Manual", [] (float v) { return v < 0.5f; });
        auto* speed = state.getRawParameterValue ("c1Speed");
        const bool release = id == "c1Release";
        cell.readout = [speed, release]
        { return autoTimeReadout (speed != nullptr ? speed->load (std::memory_order_relaxed) : 0.7f, release); };
    }

    // c1Attack and c1Release are left out because they are locked above; c2Speed below has the
    // opposite test, stored while MANUAL is on.
    if (comp && (id.endsWith ("Thresh") || id.endsWith ("Ratio") || id.endsWith ("Knee") || id == "c2Attack" ||
                 id == "c2Release"))
        cell.isStored =
            whileRaw (state, id.startsWith ("c1") ? "c1Manual" : "c2Manual", [] (float v) { return v < 0.5f; });
    else if (id == "c2Speed")
        cell.isStored = whileRaw (state, "c2Manual", [] (float v) { return v > 0.5f; });
    else if (id == "dlyTimeMs")
        cell.isStored = whileRaw (state, "dlySync", [] (float v) { return v < 5.5f; }); // not Free
    else if (id == "tunePath")
    {
        // TRACK mode runs the classic path whatever is stored.
        auto* mode = state.getRawParameterValue ("mode");
        auto* path = state.getRawParameterValue ("tunePath");
        std::function<bool()> forced = [mode, path]
        {
            return mode != nullptr && path != nullptr && mode->load (std::memory_order_relaxed) < 0.5f &&
                   path->load (std::memory_order_relaxed) > 0.5f;
        };
        cell.readoutActive = forced;
        cell.isStored = forced;
        cell.readout = [] { return juce::String ("CLASSIC (TRACK)"); };
    }
    else if (id.startsWith ("eq") && ! id.endsWith ("On") && id.length() >= 4)
    {
        // The third character is the band digit, so "eq3Gain" follows eq3On.
        const auto band = juce::String::charToString (id[2]);
        auto bandOff = whileRaw (state, "eq" + band + "On", [] (float v) { return v < 0.5f; });
        if (id.endsWith ("Gain") && (band == "1" || band == "5"))
        {
            // Bands 1 and 5 set to Cut filter without gain.
            auto cut = whileRaw (state, "eq" + band + "Type", [] (float v) { return v > 1.5f; });
            // The lambda copies the old bandOff before the assignment replaces it, so it does not
            // call itself.
            bandOff = [bandOff, cut] { return bandOff() || cut(); };
        }
        cell.isStored = std::move (bandOff);
    }
}
} // namespace vlk::hw
