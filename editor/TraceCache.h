#pragma once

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
// the trace and the points held against the top or bottom edge are drawn again. The picture is
// laid together only in the tiles the trace reaches, and the tiles whose pixels changed are
// handed back to repaint.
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

    // How a history point is drawn at a centre, in units.
    struct PointSpan
    {
        bool drawn = false;              // it puts anything on the trace
        bool pinned = false;             // something of it is held against an edge of the trace area
        float x = 0.0f;                  // where it stands
        float reach = 0.0f;              // how far left and right of x its strokes may reach
        float top = 0.0f, bottom = 0.0f; // how far up and down they may reach
    };

    // Draws the picture's parts in the screen's units.
    struct Painter
    {
        virtual ~Painter() = default;
        // Everything under the trace: the glass, the ruler and the time axis.
        virtual void paintUnderlay (juce::Graphics&) = 0;
        // The trace over history points first..last (0 the oldest), every point `phase` units
        // right of its place, the pitches placed around `centre`, the glow at `glow` of its
        // strength.
        virtual void paintTrace (const Layers&, int first, int last, float phase, float centre, float glow) = 0;
        // Where point `point` is drawn, with the same phase and centre.
        virtual PointSpan pointSpan (int point, float phase, float centre) const = 0;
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
        float noteHeight = 0.0f; // units per semitone
        juce::uint8 glow = 0;    // the glow's strength, 255 full
        int historyCount = 0;
        std::int64_t pointsTaken = 0; // every point ever added, so the difference is the scroll

        bool operator== (const Scene&) const noexcept;
    };

    // How far the trace's strokes reach beyond its points, in units: the widest stroke's half
    // and its longest mitre.
    static constexpr float kReach = 32.0f;
    // The side of a tile, in pixels: the picture is laid together and compared in tiles.
    static constexpr int kTile = 16;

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
    juce::Image underlay, picture; // the whole screen
    juce::Image layers[3];         // the band, wrapped around at its edges
    juce::Image scratch[3];        // columns drawn before they are copied into the layers
    juce::Point<int> origin;       // where the band's top left lies in the layers
    juce::Rectangle<int> band;     // in pixels
    Scene shown;
    float shownScale = 0.0f;
    float phase = 0.0f;
    float drawnCentre = 0.0f;
    bool valid = false;
    std::vector<char> footprint, reached;    // tiles of the band the trace reaches now, and before
    std::vector<char> occupied, wasOccupied; // the same in the layers, where they wrap
    juce::Image underlayBefore;              // the band's underlay before it was last painted
    std::vector<char> restyled;              // tiles of the band whose underlay that painting changed

    void startPicture (Painter&, const Scene&, float scale);
    void paintUnderlay (Painter&, bool whole);
    void drawWhole (Painter&);
    void drawColumns (Painter&, int left, int right);
    void drawPinned (Painter&, float oldCentre);
    void findFootprint (const Painter&);
    struct Bitmaps
    {
        juce::Image::BitmapData underlay, picture, under, glow, over;
    };
    std::vector<juce::Rectangle<int>> layTogether (bool newUnderlay);
    void layRows (const Bitmaps&, int firstTile, int endTile, int top, int bottom, std::vector<char>& changed);
    float pointStep() const noexcept;
    int liftFor (const Scene&) const noexcept;
    int tileColumns() const noexcept;
    int tileRows() const noexcept;
};
} // namespace vlk::hw
