#include "RivudIsolate.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    struct Section
    {
        float b0, b1, b2, a1, a2;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    constexpr float damping = 1.9903694f; // 1/Q of the lowest-Q section of an 8-pole Butterworth
    constexpr float pi = 3.14159265358979323846f;

    Section highPass (float f, float rate)
    {
        const float k = std::tan (pi * f / rate);
        const float b0 = 1.0f / (1.0f + damping * k + k * k);
        return { b0, -2.0f * b0, b0, 2.0f * (k * k - 1.0f) * b0, (1.0f - damping * k + k * k) * b0 };
    }

    Section lowPass (float f, float rate)
    {
        const float v = 1.0f / std::tan (pi * f / rate);
        const float b0 = 1.0f / (1.0f + damping * v + v * v);
        return { b0, 2.0f * b0, b0, 2.0f * (1.0f - v * v) * b0, (1.0f - damping * v + v * v) * b0 };
    }

    bool stopAt (int i, const RivudIsolate::Cancel& cancel) { return (i & 4095) == 0 && cancel && cancel(); }
} // namespace

void RivudIsolate::process (juce::AudioBuffer<float>& buffer, double sampleRate, const Cancel& cancel)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() < 1)
        return;

    float* mid = buffer.getWritePointer (0);
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < n; ++i)
    {
        if (stopAt (i, cancel))
            return;
        mid[i] = (mid[i] + right[i]) * 0.5f;
    }

    const auto fHp = (float) std::min (0.5 * 0.95 * sampleRate, 90.0);
    const auto fLp = (float) std::min (0.5 * 0.95 * sampleRate, 14000.0);
    Section sections[4] { highPass (fHp, (float) sampleRate), highPass (fHp, (float) sampleRate),
                          lowPass (fLp, (float) sampleRate), lowPass (fLp, (float) sampleRate) };
    for (int i = 0; i < n; ++i)
    {
        if (stopAt (i, cancel))
            return;
        float x = mid[i];
        for (auto& s : sections)
            x = s.process (x);
        mid[i] = x;
    }

    if (buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}
} // namespace vlk::analysis
