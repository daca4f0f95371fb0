#include "GlowArt.h"

#include "Studio.h"

namespace vlk::art
{
juce::Image drawGlow (int width, int height, std::uint32_t ditherSeed)
{
    const auto copper = linear (vlk::theme::light);
    const auto w = (float) width;
    const auto h = (float) height;

    auto sample = [&] (float x, float y)
    {
        const auto across = std::abs (x / w - 0.5f) * 2.0f; // 0 in the middle, 1 at the ends
        const auto down = y / h;
        const auto spread = std::pow (1.0f - smoothStep (0.15f, 0.98f, across), 1.5f);
        const auto fall = std::exp (-std::pow ((down - 0.1f) / 0.24f, 2.0f)) * (1.0f - smoothStep (0.40f, 0.72f, down));
        const auto alpha = 0.17f * spread * fall;
        const Rgba glow { copper * alpha, alpha };

        // The seam: a dark line with a faint lit lower edge, fading out at the ends.
        const auto ends = 1.0f - smoothStep (0.9f, 1.0f, across);
        const auto seamTop = std::round (0.8f * h);
        const auto dark = y >= seamTop && y < seamTop + 3.0f ? 0.55f * ends : 0.0f;
        const auto lip = y >= seamTop + 3.0f && y < seamTop + 4.0f ? 0.07f * ends : 0.0f;
        return over (glow, over ({ grey (lip), lip }, shadowOf (dark)));
    };

    Canvas canvas (width, height);
    canvas.render (sample, [] (int, int) { return 2; });
    return canvas.toImage (ditherSeed);
}
} // namespace vlk::art
