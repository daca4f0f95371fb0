#pragma once

#include <array>

namespace vlk
{
// K-weighting of ITU-R BS.1770: a high shelf (+4 dB above about 1.7 kHz) then a high-pass
// (about 38 Hz), designed for a sample rate. Coefficients are normalised (a0 = 1).
struct KWeighting
{
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
        void reset() noexcept { s1 = s2 = 0.0; }
    };

    Section shelf, highPass;

    void design (double sampleRate) noexcept;
    double process (double x) noexcept { return highPass.process (shelf.process (x)); }
    void reset() noexcept
    {
        shelf.reset();
        highPass.reset();
    }
};

// Ungated loudness of the last 3 s (thirty 100 ms blocks) of a one- or two-channel stream,
// refreshed every 100 ms. Audio thread only.
class LoudnessMeter
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void add (float left, float right, bool stereo) noexcept;
    float lufs() const noexcept { return outputLufs; }

private:
    std::array<KWeighting, 2> filters;
    std::array<double, 30> blocks {};
    int write = 0, filled = 0, count = 0;
    int blockLength = 4800;
    double sum = 0.0;
    float outputLufs = -100.0f;
};
} // namespace vlk

namespace vlk
{
// Integrated loudness of a whole signal by ITU-R BS.1770-4 (400 ms blocks with 75 % overlap,
// absolute gate at -70 LUFS, relative gate 10 LU below). -100 when everything is gated.
float integratedLoudness (const float* const* channels, int numChannels, int numSamples, double sampleRate);
} // namespace vlk
