#pragma once

#include "editor/TraceGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace vlk::hw
{
// The screen's picture under its readouts (the glass, the semitone ruler, the time axis and the
// pitch trace), kept at the display's pixel scale so that a frame costs what moved, not the
// screen's size.
// The trace lives in three transparent layers over the underlay: the detected line, the glow of
// the corrected line (drawn at full strength; the compression dims it as the layers are laid
// together) and everything over the glow. The layers wrap around at their edges, so moving the
// trace is a move of their origin: new points scroll it left by whole pixels (the fraction left
// over is carried as the points' phase) and the ruler's slow follow of the voice moves it by
// whole pixels (the trace's centre stays within half a pixel of the ruler's). Only the ends of
// the trace and the points held against the top or bottom edge are drawn again. Each column of
// the layers knows the rows its pixels take, so the picture is laid together, and handed back to
// repaint, only where the trace is now or was before, in narrow strips of columns.
// Message thread only.
class TraceCache
{
public:
    // Where the painter draws the trace: under the glow, the glow, over the glow.
    struct Layers
    {
        juce::Graphics& under;
        juce::Graphics& glow;
        juce::Graphics& over;
    };

    // Draws the picture's parts in the screen's units.
    struct Painter
    {
        virtual ~Painter() = default;
        // The glass under everything: the same while the screen's size stays.
        virtual void paintGlass (juce::Graphics&) = 0;
        // What lies on the glass under the trace: the ruler and the time axis.
        virtual void paintMarkings (juce::Graphics&) = 0;
        // The trace over history points first..last (0 the oldest), placed by `geometry`, the
        // glow at `glow` of its strength. Gives the bounds of the lines and marks it drew (empty
        // for none), which its strokes reach beyond by the geometry's reach at most.
        virtual juce::Rectangle<float> paintTrace (const Layers&, const TraceGeometry& geometry, int first, int last,
                                                   float glow) = 0;
        // History point `point` (0 the oldest).
        virtual const vlk::ui::TracePoint& tracePoint (int point) const = 0;
    };

    // What the picture shows. A change of the bounds, the trace area or the pixel scale starts
    // a new picture; of the ruler or the time axis, a new underlay; of the number of points, a
    // whole trace; new points scroll it, a new centre moves it, a new glow lays it anew.
    struct Scene
    {
        juce::Rectangle<int> bounds; // the screen, in units
        juce::Rectangle<float> traceArea;
        int rulerNote = 0;
        float pointsPerSecond = 0.0f;
        float centreNote = 0.0f;
        juce::uint8 glow = 0; // the glow's strength, 255 full
        int historyCount = 0;
        std::int64_t pointsTaken = 0; // every point ever added, so the difference is the scroll

        bool operator== (const Scene&) const noexcept;
    };

    // The width of the strips of columns the picture is laid together and repainted in, in
    // pixels: narrow enough to follow the line's slope, wide enough to keep the areas few.
    static constexpr int kStrip = 8;

    // Pixels per unit for a display of `displayScale` pixels per unit: the display's own scale
    // when the picture maps onto its pixels exactly (1, 2 or 4), else 0: no cache, the screen
    // draws directly.
    static float pixelScaleFor (float displayScale) noexcept;

    // Brings the picture to `scene` at `scale` pixels per unit; gives the areas of the screen, in
    // units, whose pixels changed (the trace's whole band for a new picture with points: the
    // first, or one for new bounds, a new trace area or a new scale).
    std::vector<juce::Rectangle<int>> update (Painter&, const Scene&, float scale);

    // Whether the picture shows `scene` at `scale` as it is.
    bool isCurrent (const Scene&, float scale) const noexcept;

    // Draws the picture at the screen's origin; it must be current.
    void draw (juce::Graphics&) const;

    // Drops the pictures; the next update draws them afresh, with the points where they stand
    // while the trace's geometry stays the same.
    void invalidate() noexcept;

    // Where the points stand against their exact places, in units, 0 while the history fills;
    // and the centre the trace is drawn around.
    float getPhase() const noexcept { return phase; }
    float getDrawnCentre() const noexcept { return drawnCentre; }

    // The part of the screen the trace can touch: its area grown by the strokes' reach.
    static juce::Rectangle<int> bandFor (const Scene&) noexcept;

private:
    // The rows a column's pixels take, in the band's rows; empty when top >= bottom.
    struct Rows
    {
        int top = 0, bottom = 0;

        bool isEmpty() const noexcept { return top >= bottom; }
        Rows unionWith (Rows other) const noexcept;
    };

    juce::Image glass, underlay, picture; // the whole screen
    juce::Image layers[3];                // the band, wrapped around at its edges
    juce::Image scratch[3];               // columns drawn before they are copied into the layers
    juce::Point<int> origin;              // where the band's top left lies in the layers
    juce::Rectangle<int> band;            // in pixels
    Scene shown;
    float shownScale = 0.0f;
    float phase = 0.0f;
    float drawnCentre = 0.0f;
    bool valid = false;
    std::vector<Rows> inLayers;             // per column of the layers: the rows its pixels take
    std::vector<Rows> inPicture;            // per column of the band: the trace's rows the picture shows
    std::vector<Rows> showing;              // the same as the picture is laid anew
    std::vector<char> redrawn;              // per column of the layers: drawn again in this update
    juce::Rectangle<int> scratchUsed;       // the part of the scratch that may hold pixels
    juce::Image underlayBefore;             // the band's underlay before it was last painted
    std::vector<juce::Range<int>> restyled; // per row of the band: the columns that painting changed

    void startPicture (Painter&, const Scene&, float scale);
    void paintUnderlay (Painter&, bool whole);
    void drawColumns (Painter&, int left, int right);
    void drawPinned (Painter&, float oldCentre);
    void clearLayers (int left, int right);
    void moveRows (Painter&, int lift);
    static void findRows (const juce::Image::BitmapData* const (&layers)[3], int width, Rows rows,
                          std::vector<Rows>& into);
    Rows rowsOf (juce::Rectangle<float> drawn) const noexcept;
    struct Bitmaps
    {
        juce::Image::BitmapData underlay, picture, under, glow, over;
    };
    std::vector<juce::Rectangle<int>> layTogether (bool moved, bool newUnderlay);
    void layArea (const Bitmaps&, juce::Rectangle<int> area, bool whole) const;
    TraceGeometry geometry (float centre) const noexcept;
    int liftFor (const Scene&) const noexcept;
    int layerColumn (int bandColumn) const noexcept;
    int layerRow (int bandRow) const noexcept;
};
} // namespace vlk::hw
