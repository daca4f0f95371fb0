#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "shared/toolkit/StepFeel.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// A host's side of parameter gestures, for the window's control tests: a processor with no
// audio work, a listener that records what the host sees, and synthesised mouse events.
namespace vlk::test
{
// Starts from a fresh message manager and timer thread. A timer started while no message
// manager exists (as a processor made without one earlier in this process does) leaves the
// timer thread unstarted for good; shutting the framework down once deletes it.
struct FreshMessageThread
{
    FreshMessageThread() { juce::ScopedJuceInitialiser_GUI flush; }
};

// A processor that only holds parameters.
class QuietProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Quiet"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A processor whose parameters live in a value tree state with an undo manager, as a product's
// do: "gain" (-24 to 24 in steps of 0.01, default 0) and "freq" (20 to 20000, skewed around
// 632, default 1000).
class TreeStateProcessor : public QuietProcessor
{
public:
    TreeStateProcessor()
        : apvts (*this, &undoManager, "PARAMETERS", layout())
    {
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *apvts.getParameter (id); }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::NormalisableRange<float> frequency (20.0f, 20000.0f);
        frequency.setSkewForCentre (632.0f);
        return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                              juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f),
                                                              0.0f),
                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Frequency", frequency,
                                                              1000.0f) };
    }
};

// What the host hears from a processor's parameters, or from one of them: gesture begins (b),
// values (v) and gesture ends (e), in order, each with its parameter's id. The hooks run after an
// event is written down, as the host's own reaction to it would.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    struct Event
    {
        juce::String id;
        char kind; // 'b', 'v' or 'e'
        float value;
    };

    explicit HostLog (juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            watch (*parameter);
    }
    explicit HostLog (juce::AudioProcessorParameter& parameter) { watch (parameter); }
    ~HostLog() override
    {
        for (auto* parameter : watched)
            parameter->removeListener (this);
    }

    HostLog (const HostLog&) = delete;
    HostLog& operator= (const HostLog&) = delete;

    void parameterValueChanged (int index, float value) override
    {
        events.push_back ({ ids[index], 'v', value });
        lastValue = value;
        if (onSet)
            onSet();
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ({ ids[index], starting ? 'b' : 'e', 0.0f });
        if (starting)
        {
            if (onBegin)
                onBegin();
            return;
        }
        lastEndMs = juce::Time::getMillisecondCounter();
        if (onEnd)
            onEnd (ids[index]);
    }

    // The letters heard from one parameter ("bvve"); from every one when `id` is empty.
    juce::String heard (const juce::String& id = {}) const
    {
        juce::String letters;
        for (const auto& e : events)
            if (id.isEmpty() || e.id == id)
                letters += juce::String::charToString (e.kind);
        return letters;
    }

    // The same with each run of values written once ("bvvve" gives "bve").
    juce::String gestures (const juce::String& id = {}) const
    {
        juce::String letters;
        for (auto c : heard (id))
            if (c != 'v' || ! letters.endsWithChar ('v'))
                letters += juce::String::charToString (c);
        return letters;
    }

    int count (const juce::String& id, char kind) const
    {
        return (int) std::count_if (events.begin(), events.end(),
                                    [&] (const Event& e) { return e.id == id && e.kind == kind; });
    }

    int total (char kind) const
    {
        return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e) { return e.kind == kind; });
    }

    void clear() { events.clear(); }

    std::vector<Event> events;
    float lastValue = -1.0f;
    juce::uint32 lastEndMs = 0; // the millisecond counter at the last end
    std::function<void()> onBegin, onSet;
    std::function<void (const juce::String& id)> onEnd;

private:
    void watch (juce::AudioProcessorParameter& parameter)
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter);
        ids[parameter.getParameterIndex()] = withId != nullptr ? withId->getParameterID() : juce::String();
        watched.push_back (&parameter);
        parameter.addListener (this);
    }

    std::map<int, juce::String> ids;
    std::vector<juce::AudioProcessorParameter*> watched;
};

// The "gain" parameter of a tree state processor under a control test: the host's log, a count
// of the owner hook's runs and a clock for synthesised events.
struct GainHost
{
    void startAt (float value)
    {
        gain.setValueNotifyingHost (gain.convertTo0to1 (value));
        log.clear();
        hookRuns = 0;
    }

    float gainValue() const { return gain.convertFrom0to1 (gain.getValue()); }
    juce::int64 nextTime() { return time += 20; }

    // A trim knob's feel: half-dB key steps, a 1 dB snap grid and a detent at 0 dB.
    static trelo4::ui::FeelSpec trimFeel()
    {
        trelo4::ui::FeelSpec feel;
        feel.kind = 1;
        feel.step = { 0.5, 0.1 };
        feel.fineDragScale = 0.1;
        feel.snapInterval = 1.0;
        feel.snapTolerance = 0.15;
        feel.detentValue = 0.0;
        feel.detentRadius = 0.35;
        feel.defaultValue = 0.0;
        return feel;
    }

    FreshMessageThread fresh;
    juce::ScopedJuceInitialiser_GUI gui;
    TreeStateProcessor processor;
    juce::RangedAudioParameter& gain = processor.parameter ("gain");
    HostLog log { gain };
    int hookRuns = 0;
    juce::int64 time = 1000000;
};

// Modifier flags as a test presses them. Off macOS the framework's command key is Ctrl.
namespace keys
{
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    constexpr int right = juce::ModifierKeys::rightButtonModifier;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
} // namespace keys

inline juce::MouseWheelDetails wheelDelta (float deltaY, bool smooth)
{
    return { 0.0f, deltaY, false, smooth, false };
}

// A mouse event on `target` as the framework would deliver it, without a window.
inline juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                      juce::Point<float> downPosition, juce::int64 timeMs, int clicks = 1)
{
    const juce::Time time (timeMs);
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &target,
             &target,
             time,
             downPosition,
             time,
             clicks,
             position != downPosition };
}
} // namespace vlk::test
