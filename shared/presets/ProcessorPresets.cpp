/*
 * Carries settings between a JUCE processor and a Preset. Capturing and applying both take their
 * parameters from coveredParameters, so the two directions agree on what a preset holds. Saving
 * captures the values and hands them to writePreset; loading reads the file, checks the thread,
 * applies the values and only then updates the name slot. During an apply, an ApplyBracket object
 * keeps the adapter's callbacks in order, whichever way the scope is left.
 */
#include "ProcessorPresets.h"

#include "PresetFormat.h"
#include "PresetOperations.h"

#include <algorithm>
#include <cmath>

namespace ostrel::presets
{
namespace
{
    // Once beginApply has run, applyExtras and endApply follow even when setting a parameter
    // throws; what they throw themselves is swallowed, so the second still runs after the first.
    class ApplyBracket
    {
    public:
        // If beginApply itself throws, the object was never constructed, so the destructor does
        // not run and neither applyExtras nor endApply is called.
        ApplyBracket (const Adapter& a, const Preset& p)
            : adapter (a)
            , preset (p)
        {
            if (adapter.beginApply)
                adapter.beginApply();
        }

        // A destructor is noexcept by default, so an exception leaving it would end the process.
        // Each callback has its own try block, which lets endApply run after a failing
        // applyExtras.
        ~ApplyBracket()
        {
            try
            {
                if (adapter.applyExtras)
                    adapter.applyExtras (preset);
            }
            catch (...)
            {
            }
            try
            {
                if (adapter.endApply)
                    adapter.endApply();
            }
            catch (...)
            {
            }
        }

        ApplyBracket (const ApplyBracket&) = delete;
        ApplyBracket& operator= (const ApplyBracket&) = delete;

    private:
        // Held by reference, so both must outlive the bracket; in applyPreset they are the
        // function's own arguments.
        const Adapter& adapter;
        const Preset& preset;
    };
} // namespace

std::vector<juce::AudioProcessorParameterWithID*> coveredParameters (const Adapter& adapter)
{
    std::vector<juce::AudioProcessorParameterWithID*> covered;
    if (adapter.processor == nullptr)
        return covered;

    const auto* bypass = adapter.processor->getBypassParameter();
    for (auto* parameter : adapter.processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        // A processor without a bypass parameter gives a null pointer here, which equals no
        // parameter and so excludes nothing.
        if (withId == nullptr || parameter == bypass)
            continue;

        const auto id = withId->getParameterID().toStdString();
        if (std::find (adapter.excludedIds.begin(), adapter.excludedIds.end(), id) != adapter.excludedIds.end())
            continue;
        if (detail::isValidId (id))
            covered.push_back (withId);
    }
    return covered;
}

float exactNormalisedValue (const juce::RangedAudioParameter& parameter, float stored) noexcept
{
    const float v = std::clamp (stored, 0.0f, 1.0f);
    // Exact comparison is intended. Going to the plain value and back can round to a neighbouring
    // float, and a loaded preset would then differ from the saved one in its last bit.
    const auto reportsStored = [&] (float x) { return parameter.convertTo0to1 (parameter.convertFrom0to1 (x)) == v; };

    if (reportsStored (v))
        return v;

    // nextafter stops at its second argument, so the search stays within 0..1. Starting from 1,
    // `up` remains 1 while `down` moves to the next float below.
    float up = v, down = v;
    for (int step = 0; step < 4; ++step)
    {
        up = std::nextafter (up, 1.0f);
        if (reportsStored (up))
            return up;
        down = std::nextafter (down, 0.0f);
        if (reportsStored (down))
            return down;
    }
    // Off the parameter's grid: its nearest legal value, so that a switch never holds 0.7 and
    // the audio thread never reads a value between steps.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (v));
}

Preset capturePreset (const Adapter& adapter, std::string name)
{
    Preset preset;
    preset.product = adapter.product;
    preset.name = std::move (name);
    for (auto* parameter : coveredParameters (adapter))
        preset.params.emplace_back (parameter->getParameterID().toStdString(), parameter->getValue());
    if (adapter.captureExtras)
        adapter.captureExtras (preset);
    return preset;
}

Result savePreset (const Adapter& adapter, std::string_view name, bool overwrite, std::string& savedName)
{
    try
    {
        const auto store = adapter.makeStore();
        auto preset = capturePreset (adapter, std::string (name));
        auto result = writePreset (store, preset, overwrite);
        // Read after writePreset, which has replaced the name with its cleaned form. On failure
        // `savedName` is left untouched.
        if (result.ok())
            savedName = preset.name;
        return result;
    }
    catch (...)
    {
        return Result::failure (code::fileOperationFailed, message::writeFailed);
    }
}

void applyPreset (const Adapter& adapter, const Preset& preset)
{
    // Collected before the bracket opens, so an exception while building the list leaves
    // beginApply uncalled.
    const auto covered = coveredParameters (adapter);
    ApplyBracket bracket (adapter, preset);

    for (auto* parameter : covered)
    {
        const auto id = parameter->getParameterID().toStdString();
        // A skipped parameter keeps its current value, unlike one missing from the preset, which
        // goes back to its default.
        if (adapter.skipParameter && adapter.skipParameter (id))
            continue;

        // Should an id occur twice, its first value wins.
        const auto stored = std::find_if (preset.params.begin(), preset.params.end(),
                                          [&id] (const auto& pair) { return pair.first == id; });
        const float target =
            std::clamp (stored != preset.params.end() ? stored->second : parameter->getDefaultValue(), 0.0f, 1.0f);

        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        parameter->setValueNotifyingHost (ranged != nullptr ? exactNormalisedValue (*ranged, target) : target);
    }
}

Result loadPreset (const Adapter& adapter, std::string_view path, std::string& loadedName)
{
    Preset preset;
    // Reading comes before the thread check, so a bad file is reported as such on whichever thread
    // the call was made.
    if (auto r = adapter.makeStore().load (path, preset); ! r.ok())
        return r;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return Result::failure (code::wrongThread, message::wrongThread);

    try
    {
        applyPreset (adapter, preset);
    }
    catch (...)
    {
        // The bracket has closed the change; the parameters may be partly set.
        return Result::failure (code::unreadable, message::unreadable);
    }

    // Set only after applyPreset has returned, so a failed apply leaves the previous name in the
    // slot.
    if (adapter.currentNameSlot != nullptr)
        adapter.currentNameSlot->set (preset.name);
    loadedName = preset.name;
    return Result::success();
}
} // namespace ostrel::presets
