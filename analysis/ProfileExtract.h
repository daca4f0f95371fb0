#pragma once

#include "Profile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace vlk::analysis
{
// Measures a buffer of voice as a Profile: loudness (ITU-R BS.1770), a 40-band mel spectrum
// normalised to -23 LUFS, loudness steadiness, sibilance, the room after phrase ends and the
// tune style from the engine's pitch tracker.
// Offline: the reference analysis thread and the LEARN capture thread call it, possibly at the
// same time. Each call owns its filters, transform, trackers and series, and runs the pitch
// tracking on up to four worker threads of its own while it measures the rest; the cancel
// callback runs on the calling thread only.
struct ProfileExtract
{
    // Asked every 4096 samples (every fourth spectrum frame); true stops the measurement.
    using Cancel = std::function<bool()>;

    // The pitch series the tune style is read from: per tracker estimate the MIDI note
    // 69 + 12 log2 (f0 / 440) when voiced, -1 otherwise.
    struct PitchTrack
    {
        std::vector<float> values;
        double secondsPerEstimate = 0.0; // the tracker's hop / sample rate
    };

    // The profile of the buffer (mono sum of its first two channels). Too short (under 3 s of
    // complete 100 ms blocks), silent or otherwise unmeasurable input gives the default
    // profile with the given source; a cancelled call gives the default profile.
    static Profile analyze (const juce::AudioBuffer<float>& buffer, double sampleRate, Profile::Source source,
                            const Cancel& cancel);

    // Finds the steady notes of at least 150 ms in the track: adds their length to
    // profile.noteSeconds and sets wobbleCents, transitionMs and tuneStyle.
    static void analyzeTuneStyle (const PitchTrack& track, Profile& profile);

    // What a measured voice needs for any confidence: its sound within 30 dB of its loudest band
    // in this many tone bands, steady sung notes this long in all, covering this share of the
    // active time.
    static constexpr int kMinBandBreadth = 2;
    static constexpr float kMinNoteSeconds = 0.3f;
    static constexpr double kMinNoteShare = 0.03;

    // What a profile of no confidence lacks, the first of the needs above it misses; a default
    // profile (too short, silent, cancelled or not finite) lacks a measurement.
    enum class Lack
    {
        none, // usable: its confidence is above 0
        measurement,
        breadth, // its sound fills too few bands: a single tone, say
        notes,
        noteShare
    };
    static Lack lackOf (const Profile& profile);

    // Steady sung notes over active time, as the confidence weighs them.
    static double noteShareOf (const Profile& profile);
};
} // namespace vlk::analysis
