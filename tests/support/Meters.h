#pragma once

#include "Signals.h"

// Measurements on test signals. Windows are [start, start + length) in samples; a length of
// -1 means to the end.
namespace vlk::test
{
// Amplitude in dB (re 1.0 peak) of the component at freqHz, from a Hann-windowed DFT.
double levelDbAt (const Signal& s, double freqHz, double sampleRate, int start = 0, int length = -1);

// Magnitude in dB of an impulse response at freqHz.
double responseDbAt (const Signal& impulseResponse, double freqHz, double sampleRate);

// The strongest frequency between lowHz and highHz, refined to a small fraction of a cent.
double dominantFrequency (const Signal& s, double sampleRate, double lowHz, double highHz, int start = 0,
                          int length = -1);

double cents (double freqHz, double referenceHz);

// A gain (amplitude ratio) in dB.
double toDb (double gain);

double rmsDb (const Signal& s, int start = 0, int length = -1);
float peakAbs (const Signal& s, int start = 0, int length = -1);

// Reverberation time from Schroeder backward integration of an impulse response: the slope
// between -5 and -35 dB extrapolated to 60 dB (T30).
double rt60Seconds (const Signal& impulseResponse, double sampleRate);

// The signal through an octave-wide band-pass around centreHz (two cascaded second-order
// band-pass sections, 0 dB at the centre), for measurements per band.
Signal octaveBand (const Signal& s, double centreHz, double sampleRate);

// Index of the largest absolute sample (the delay of a delayed impulse).
int peakIndex (const Signal& s);

// The largest difference between neighbouring samples.
float largestStep (const Signal& s, int start = 0, int length = -1);

int countNonFinite (const Signal& s);
int countSubnormal (const Signal& s);

// Where the spectral envelope of a voiced signal with fundamental f0Hz peaks between lowHz and
// highHz: the harmonics' levels in dB with their overall tilt removed, and a parabola through
// the strongest of them and its two neighbours.
double envelopePeakHz (const Signal& s, double sampleRate, double f0Hz, double lowHz, double highHz, int start = 0,
                       int length = -1);

// Integrated loudness (BS.1770-4) of a mono or stereo signal.
double loudnessLufs (const Signal& left, const Signal* right, double sampleRate);
} // namespace vlk::test
