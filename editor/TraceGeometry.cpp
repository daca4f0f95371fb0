/*
 * Turns history indices and MIDI pitches into screen positions, and a span of the screen back into
 * indices. y and beyond repeat one formula, so they must change together.
 */
#include "TraceGeometry.h"

#include <algorithm>
#include <cmath>

namespace vlk::hw
{
float TraceGeometry::step() const noexcept
{
    return points > 1 ? area.getWidth() / (float) (points - 1) : 0.0f;
}

float TraceGeometry::x (int point) const noexcept
{
    if (points < 2)
        return area.getX() + phase;
    return area.getX() + (float) point * area.getWidth() / (float) (points - 1) + phase;
}

TraceGeometry::Run TraceGeometry::pointsAcross (float from, float to) const noexcept
{
    const float s = step();
    if (! (s > 0.0f))
        return { 0, points - 1 };
    // Rounds outward so a segment crossing either edge keeps both end points: with step 10, left
    // edge and phase 0, the span 25 to 47 gives points 2 to 5.
    return { std::max (0, (int) std::floor ((from - area.getX() - phase) / s)),
             std::min (points - 1, (int) std::ceil ((to - area.getX() - phase) / s)) };
}

float TraceGeometry::y (float midi) const noexcept
{
    return juce::jlimit (area.getY(), area.getBottom(), area.getCentreY() - (midi - centre) * noteHeight());
}

bool TraceGeometry::beyond (float midi) const noexcept
{
    const float at = area.getCentreY() - (midi - centre) * noteHeight();
    // Negated so that a NaN position counts as beyond.
    return ! (at >= area.getY() && at <= area.getBottom());
}

bool TraceGeometry::onLine (const vlk::ui::TracePoint& p) noexcept
{
    return p.voiced != 0 && p.pitchMidi > 0.0f && std::isfinite (p.pitchMidi) && std::isfinite (p.correctedMidi);
}

bool TraceGeometry::marked (const vlk::ui::TracePoint& p) noexcept
{
    return p.voiced != 0 && p.deEssGrDb <= kMarkCutDb && std::isfinite (p.correctedMidi);
}

float TraceGeometry::markY (float correctedMidi) const noexcept
{
    return std::max (y (correctedMidi) - kMarkLift, area.getY() + kMarkInset);
}

bool TraceGeometry::markHeld (float correctedMidi) const noexcept
{
    // Mirrors the clamp in markY: true once the line stands less than 12 units (9 + 3) below the
    // top.
    return y (correctedMidi) - kMarkLift < area.getY() + kMarkInset;
}

bool TraceGeometry::pinned (const vlk::ui::TracePoint& p) const noexcept
{
    if (! drawsTrace())
        return false;
    const bool line = onLine (p) && (beyond (p.pitchMidi) || beyond (p.correctedMidi));
    // A mark can be held while its line still moves freely, hence the separate test.
    const bool mark = marked (p) && (beyond (p.correctedMidi) || markHeld (p.correctedMidi));
    return line || mark;
}
} // namespace vlk::hw
