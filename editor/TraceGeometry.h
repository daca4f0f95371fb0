#pragma once

#include "plugin/TraceFeed.h"

#include <juce_graphics/juce_graphics.h>

namespace vlk::hw
{
// Where the screen's pitch trace stands, in the screen's units: the history's points spread
// evenly across the trace area, every one `phase` units right of its place, their pitches around
// the `centre` note on a ruler of 16 semitones and held inside the area, the doubler's ghosts and
// the de-ess marks beside the corrected line, and how far the strokes reach from all that. The
// painter draws by it and the trace's picture draws again by it, so the pixels a point takes and
// the pixels drawn again for it come from the same numbers.
struct TraceGeometry
{
    static constexpr float kRulerSemitones = 16.0f; // the ruler's span over the area's height
    static constexpr int kFewestPoints = 9;         // fewer history points draw no trace
    static constexpr float kGhostOffset = 6.0f;     // the doubler's ghosts above and below the line
    static constexpr float kMarkCutDb = -2.0f;      // a de-esser cut this deep marks the point
    static constexpr float kMarkLift = 9.0f;        // a mark's centre above the corrected line
    static constexpr float kMarkInset = 3.0f;       // and at least this far below the area's top
    static constexpr float kMarkHalfWidth = 2.5f;   // its dot
    static constexpr float kMarkHalfHeight = 3.0f;  // its tick

    // The widest stroke: the corrected line's outer glow.
    static constexpr float kWidestStroke = 8.0f;
    // How far the strokes reach sideways from their points: the widest stroke's half. Every line
    // runs left to right, so a join's mitre, which lies a half width off both of its segments'
    // lines, never stands farther sideways from its point than that half width; nor does a butt
    // end.
    static constexpr float kSideReach = kWidestStroke / 2.0f;
    // How far they reach above and below the points: the widest stroke's half and its longest
    // mitre (the framework blunts a mitre that would stand out more than three widths), with room
    // for the edges' smoothing.
    static constexpr float kReach = 32.0f;

    static_assert (kReach >= kSideReach + 3.0f * kWidestStroke + 1.0f, "the longest mitre lies within the reach");
    static_assert (kMarkHalfWidth <= kSideReach, "a mark reaches no farther sideways than the strokes");
    static_assert (kMarkLift + kMarkHalfHeight <= kReach && kGhostOffset + 1.0f <= kReach,
                   "marks and ghosts lie within the reach");

    juce::Rectangle<float> area; // the trace area
    int points = 0;              // history points across it, the oldest at its left edge
    float phase = 0.0f;          // units every point stands right of its place
    float centre = 0.0f;         // the note drawn at the area's middle, MIDI

    // Units per semitone in a trace area.
    static float noteHeightIn (juce::Rectangle<float> traceArea) noexcept
    {
        return traceArea.getHeight() / kRulerSemitones;
    }
    float noteHeight() const noexcept { return noteHeightIn (area); }

    // Whether the history draws a trace at all.
    bool drawsTrace() const noexcept { return points >= kFewestPoints; }

    // Units from one point to the next; 0 for fewer than two points.
    float step() const noexcept;
    // Where point `point` stands across (any index: those before the oldest lie left of it).
    float x (int point) const noexcept;
    // The history's points from the last that stands at or left of `from` units across to the
    // first at or right of `to` (every point while they do not spread): none (first > last)
    // without points.
    struct Run
    {
        int first = 0, last = -1;
    };
    Run pointsAcross (float from, float to) const noexcept;

    // Where a pitch stands, held inside the area; and whether holding moved it.
    float y (float midi) const noexcept;
    bool beyond (float midi) const noexcept;

    // A point on the line: voiced, with a pitch.
    static bool onLine (const vlk::ui::TracePoint&) noexcept;
    // A point with a de-ess mark.
    static bool marked (const vlk::ui::TracePoint&) noexcept;
    // The centre of a mark over a corrected pitch: above the line, held below the area's top.
    float markY (float correctedMidi) const noexcept;
    bool markHeld (float correctedMidi) const noexcept;

    // Whether something of a point is held against an edge of the area, so that it stays where it
    // is while the rest of the trace moves with the centre.
    bool pinned (const vlk::ui::TracePoint&) const noexcept;
};
} // namespace vlk::hw
