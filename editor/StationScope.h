#pragma once

#include "StationTable.h"
#include "plugin/TraceFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vlk::hw
{
// The small instrument panel on the screen for the selected station: its name and a readout
// in the caption row and, below, the station's own instrument (a history trace, cut bars, a
// harmonic signature or a voice constellation) with one label line.
// Message thread only: the frame loop's push, the station change and painting run there; the
// feed's readouts and the settings' raw values are read without locks.
class StationScope : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kHistoryLength = 220; // frames of history per ring

    StationScope (juce::AudioProcessorValueTreeState& state, vlk::ui::TraceFeed& feed);
    ~StationScope() override;

    // The station shown, 0..7 (the screen clamps). Another station clears both rings and
    // repaints; the station already shown keeps its history.
    void setStation (int station);
    int getStation() const noexcept { return station; }

    // Once per frame: one sample pair of the station from the feed. Repaints when the change
    // since the last repaint passes 1.5 cents on TUNE or 0.15 elsewhere; returns whether it did.
    // A hidden scope takes no samples, so its history resumes where it stopped.
    bool pushSample();

    // The rings, indexed by slot; the newest sample sits just before head.
    const std::array<float, kHistoryLength>& ringA() const noexcept { return historyA; }
    const std::array<float, kHistoryLength>& ringB() const noexcept { return historyB; }
    float newestA() const noexcept { return historyA[(size_t) newestSlot()]; }
    float newestB() const noexcept { return historyB[(size_t) newestSlot()]; }

    // The caption row's number and the instrument's label line for the current state; empty
    // for a station outside 0..7.
    juce::String readoutText() const;
    juce::String instrumentLabel() const;

    // Harmonic levels H2..H6 (0..1) of a saturation type (0 tape, 1 tube, other present) at a
    // drive, before the activity scaling.
    static std::array<float, 5> harmonicLevels (int type, float drive) noexcept;

    // A linear wet level in dB; the 0.001 floor reads -60, never -100.
    static float wetDb (float level) noexcept;

    void paint (juce::Graphics&) override;

private:
    juce::AudioProcessorValueTreeState& state;
    vlk::ui::TraceFeed& feed;
    int station = kDefaultStation;
    std::array<float, kHistoryLength> historyA {};
    std::array<float, kHistoryLength> historyB {};
    int head = 0;
    bool refill = true;
    float lastA = 0.0f, lastB = 0.0f;
    float changeSum = 0.0f;

    // The settings the instruments draw; null when the state lacks the id.
    const std::atomic<float>* dblVoices = nullptr;
    const std::atomic<float>* dblWidth = nullptr;
    const std::atomic<float>* satType = nullptr;
    const std::atomic<float>* satDrive = nullptr;
    const std::atomic<float>* revDecay = nullptr;
    const std::atomic<float>* revPreDelay = nullptr;
    const std::atomic<float>* riderRange = nullptr;

    // Reused by every paint so a frame allocates no path storage once warm.
    juce::Path trace, area;

    int newestSlot() const noexcept { return (head + kHistoryLength - 1) % kHistoryLength; }
    float setting (const std::atomic<float>* value, float fallback) const noexcept;
    int saturationType() const noexcept;
    float deepestCutDb() const noexcept;
    float bandCutDb (int band) const noexcept;

    // The instruments, one per station, each inside the instrument rectangle; the scope draws
    // their label line.
    void paintInstrument (juce::Graphics&, int s, juce::Rectangle<float> r, juce::Colour hue);
    void paintGate (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintPull (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintBands (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintComp (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintHarmonics (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintConstellation (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintWet (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);
    void paintRider (juce::Graphics&, juce::Rectangle<float>, juce::Colour hue);

    // Fills `trace` with the ring oldest first, y from the instrument's value mapping; with
    // `closed`, `area` gets the same line closed along the bottom edge.
    template <typename ToY>
    void buildTrace (const std::array<float, kHistoryLength>& ring, juce::Rectangle<float> r, ToY toY, bool closed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StationScope)
};
} // namespace vlk::hw
