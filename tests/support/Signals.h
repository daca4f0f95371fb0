#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Deterministic test signals. Amplitudes are linear peak values; lengths in samples.
namespace vlk::test
{
using Signal = std::vector<float>;

Signal sine (double freqHz, double sampleRate, int length, float amplitude = 0.5f, double phase = 0.0);
Signal sawtooth (double freqHz, double sampleRate, int length, float amplitude = 0.5f);
// The sign of sine (freqHz, sampleRate, length, 1, phase) times the amplitude: its magnitude is
// the amplitude at every sample, so level detectors read exactly that amplitude.
Signal square (double freqHz, double sampleRate, int length, float amplitude = 0.5f, double phase = 0.0);
Signal pulseTrain (double freqHz, double sampleRate, int length, float amplitude = 0.5f);
Signal whiteNoise (int length, float amplitude = 0.5f, std::uint32_t seed = 1);
Signal pinkNoise (int length, float amplitude = 0.5f, std::uint32_t seed = 1);
Signal impulse (int length, int position = 0, float amplitude = 1.0f);
Signal silence (int length);

// A sung vowel: a glottal-like pulse source at f0 with vibrato, shaped by formant resonators
// ("a" by default), with a soft attack and release.
struct VowelSpec
{
    double f0Hz = 220.0;
    double vibratoHz = 5.5;
    double vibratoCents = 30.0;
    double formantsHz[3] { 800.0, 1150.0, 2900.0 };
    double bandwidthsHz[3] { 80.0, 90.0, 120.0 };
    float amplitude = 0.3f;
};
Signal sungVowel (const VowelSpec& spec, double sampleRate, int length);

// Sung phrases as a singer's acapella: phrases of the vowel of `phraseSeconds` on the notes
// 0, +2, +4 and +5 semitones above spec.f0Hz in turn, each followed by `gapSeconds` of
// silence, until `length` samples are filled.
Signal sungPhrases (const VowelSpec& spec, double sampleRate, int length, double phraseSeconds = 1.6,
                    double gapSeconds = 0.4);

// Bursts of `burst` samples of `source` separated by `gap` samples of silence.
Signal bursts (const Signal& source, int burst, int gap, int length);

// Sum of two signals (the shorter one padded with zeros).
Signal mix (const Signal& a, const Signal& b, float gainB = 1.0f);

// The signal times a gain.
Signal scaled (Signal s, float gain);

// The parts one after another.
Signal concat (std::initializer_list<Signal> parts);

// Two channels that carry one signal, part and meet again, for the stages that run one channel
// for two alike: `cycle` four times in both, the right channel times `apartGain` through the
// second cycle, then the same bits again but for a sample in every 997 nudged by 0.001 from
// cycle `nudgedFromCycle` on (2: at once; 3: after a cycle alike, for states to meet).
struct PartingChannels
{
    Signal left, right;
};
PartingChannels partingChannels (const Signal& cycle, float apartGain, int nudgedFromCycle);
} // namespace vlk::test
