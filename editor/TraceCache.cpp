#include "TraceCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vlk::hw
{
namespace
{
    bool sameGeometry (const TraceCache::Scene& a, const TraceCache::Scene& b) noexcept
    {
        return a.bounds == b.bounds && a.traceArea == b.traceArea && a.noteHeight == b.noteHeight;
    }

    bool sameUnderlay (const TraceCache::Scene& a, const TraceCache::Scene& b) noexcept
    {
        return a.rulerNote == b.rulerNote && a.pointsPerSecond == b.pointsPerSecond;
    }

    int wrapped (int value, int size) noexcept
    {
        if (size <= 0)
            return 0;
        value %= size;
        return value < 0 ? value + size : value;
    }

    // Calls f (first, end) for each run of set flags.
    template <typename Function> void forEachRun (const std::vector<char>& flags, Function&& f)
    {
        const int count = (int) flags.size();
        for (int i = 0; i < count;)
        {
            if (! flags[(size_t) i])
            {
                ++i;
                continue;
            }
            const int first = i;
            while (i < count && flags[(size_t) i])
                ++i;
            f (first, i);
        }
    }

    // A transparent layer is all zero bytes.
    void clearPixels (juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        if (area.isEmpty())
            return;
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memset (data.getPixelPointer (area.getX(), y), 0, (size_t) (area.getWidth() * data.pixelStride));
    }
} // namespace

bool TraceCache::Scene::operator== (const Scene& other) const noexcept
{
    return sameGeometry (*this, other) && sameUnderlay (*this, other) && centreNote == other.centreNote &&
           glow == other.glow && historyCount == other.historyCount && pointsTaken == other.pointsTaken;
}

float TraceCache::pixelScaleFor (float displayScale) noexcept
{
    for (const float scale : { 1.0f, 2.0f, 4.0f })
        if (std::abs (displayScale - scale) < 1.0e-4f)
            return scale;
    return 0.0f;
}

juce::Rectangle<int> TraceCache::bandFor (const Scene& scene) noexcept
{
    return scene.traceArea.expanded (kReach).getSmallestIntegerContainer().getIntersection (
        scene.bounds.withZeroOrigin());
}

float TraceCache::pointStep() const noexcept
{
    return shown.historyCount > 1 ? shown.traceArea.getWidth() / (float) (shown.historyCount - 1) : 0.0f;
}

int TraceCache::liftFor (const Scene& scene) const noexcept
{
    // Whole pixels the trace moves down as the centre rises; the rest waits for more.
    const float pixels = (scene.centreNote - drawnCentre) * scene.noteHeight * shownScale;
    return std::isfinite (pixels) ? juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, pixels)) : 0;
}

bool TraceCache::isCurrent (const Scene& scene, float scale) const noexcept
{
    return valid && scale == shownScale && sameGeometry (scene, shown) && sameUnderlay (scene, shown) &&
           scene.glow == shown.glow && scene.historyCount == shown.historyCount &&
           scene.pointsTaken == shown.pointsTaken && liftFor (scene) == 0;
}

void TraceCache::invalidate() noexcept
{
    valid = false;
}

void TraceCache::draw (juce::Graphics& g) const
{
    if (! picture.isValid())
        return;
    juce::Graphics::ScopedSaveState state (g);
    if (shownScale == 1.0f)
    {
        // As a fill, the picture is copied rectangle by rectangle of the area being painted,
        // where one copy through a clip of many small rectangles would pay for each of them.
        g.setFillType (juce::FillType (picture, {}));
        g.fillAll();
    }
    else
    {
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / shownScale));
    }
}

std::vector<juce::Rectangle<int>> TraceCache::update (Painter& painter, const Scene& scene, float scale)
{
    if (! (scale > 0.0f))
        return {};
    if (! valid || scale != shownScale || ! sameGeometry (scene, shown))
    {
        // A first picture, a new size or layout, a new display: the trace's band is new, if
        // there is a trace.
        startPicture (painter, scene, scale);
        if (scene.historyCount == 0)
            return {};
        return { bandFor (scene) };
    }

    const bool newUnderlay = ! sameUnderlay (scene, shown);
    const bool recount = scene.historyCount != shown.historyCount;
    const auto added = scene.pointsTaken - shown.pointsTaken;
    const int lift = liftFor (scene);
    if (! newUnderlay && ! recount && added == 0 && lift == 0 && scene.glow == shown.glow)
        return {};

    shown = scene;
    if (newUnderlay)
        paintUnderlay (painter, false);

    // New points scroll the trace left by whole pixels, the fraction staying with the points.
    const float step = pointStep();
    int scroll = 0;
    float scrolledPhase = phase;
    bool whole = recount || added >= scene.historyCount;
    if (! whole && added > 0)
    {
        const float shift = phase + (float) added * step;
        scroll = juce::roundToInt (shift * shownScale);
        scrolledPhase = shift - (float) scroll / shownScale;
    }
    whole = whole || 2 * std::abs (scroll) >= band.getWidth() || 2 * std::abs (lift) >= band.getHeight();

    if (whole)
    {
        phase = recount ? 0.0f : scrolledPhase;
        drawnCentre = scene.centreNote;
        origin = {};
        findFootprint (painter);
        drawWhole (painter);
        return layTogether (newUnderlay);
    }

    const float oldCentre = drawnCentre;
    drawnCentre += (float) lift / (scene.noteHeight * shownScale);
    origin = { wrapped (origin.x + scroll, band.getWidth()), wrapped (origin.y - lift, band.getHeight()) };
    phase = scrolledPhase;
    findFootprint (painter);

    if (added > 0)
    {
        // The oldest end: points fell off and a new first point starts the line. The newest: the
        // last point kept joins the new stretch, and the columns scrolled in are empty.
        const auto area = scene.traceArea;
        const float lastKept = area.getX() + (float) (scene.historyCount - 1 - (int) added) * step + phase;
        auto toBand = [this] (float x) { return juce::roundToInt (x * shownScale) - band.getX(); };
        const int oldestLeft = toBand (area.getX() - kReach), oldestRight = toBand (area.getX() + kReach);
        const int newestLeft = toBand (lastKept - kReach);
        if (oldestRight >= newestLeft)
        {
            drawColumns (painter, oldestLeft, band.getWidth());
        }
        else
        {
            drawColumns (painter, oldestLeft, oldestRight);
            drawColumns (painter, newestLeft, band.getWidth());
        }
    }
    if (lift != 0)
        drawPinned (painter, oldCentre);
    return layTogether (newUnderlay);
}

void TraceCache::startPicture (Painter& painter, const Scene& scene, float scale)
{
    // Drawn afresh over the same trace, the points stay where they stood, and the centre on its
    // whole pixels: nothing moves.
    const bool keep = picture.isValid() && scale == shownScale && sameGeometry (scene, shown) &&
                      scene.historyCount == shown.historyCount;
    shown = scene;
    shownScale = scale;
    if (keep)
    {
        drawnCentre += (float) liftFor (scene) / (scene.noteHeight * scale);
    }
    else
    {
        phase = 0.0f;
        drawnCentre = scene.centreNote;
    }
    if (! std::isfinite (drawnCentre))
        drawnCentre = scene.centreNote;

    const int width = std::max (1, (int) std::ceil ((float) scene.bounds.getWidth() * scale));
    const int height = std::max (1, (int) std::ceil ((float) scene.bounds.getHeight() * scale));
    if (picture.getWidth() != width || picture.getHeight() != height)
    {
        picture = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        underlay = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    }
    band = (bandFor (scene).toFloat() * scale).getSmallestIntegerContainer().getIntersection (picture.getBounds());
    origin = {};
    for (auto* set : { layers, scratch })
        for (int i = 0; i < 3; ++i)
            set[i] = juce::Image (juce::Image::ARGB, std::max (1, band.getWidth()), std::max (1, band.getHeight()),
                                  true, juce::SoftwareImageType());
    const auto tiles = (size_t) (tileColumns() * tileRows());
    for (auto* map : { &footprint, &reached, &occupied, &wasOccupied })
        map->assign (tiles, 0);

    paintUnderlay (painter, true);
    {
        const juce::Image::BitmapData from (underlay, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (width * to.pixelStride));
    }
    findFootprint (painter);
    drawWhole (painter);
    layTogether (false);
    valid = true;
}

void TraceCache::paintUnderlay (Painter& painter, bool whole)
{
    // The band as it was, so that only the tiles whose underlay changed (a ruler label, a C line)
    // are laid together again where the trace does not reach.
    const bool compare = underlayBefore.getWidth() == band.getWidth() && underlayBefore.getHeight() == band.getHeight();
    if (! band.isEmpty())
    {
        if (! compare)
            underlayBefore =
                juce::Image (juce::Image::RGB, band.getWidth(), band.getHeight(), false, juce::SoftwareImageType());
        const juce::Image::BitmapData from (underlay, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (underlayBefore, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < band.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getPixelPointer (band.getX(), band.getY() + y),
                         (size_t) (band.getWidth() * to.pixelStride));
    }

    // A kept picture only ever takes the underlay's band again, so a new ruler or time axis is
    // painted there alone.
    const auto area = whole ? underlay.getBounds() : band;
    underlay.clear (area);
    {
        juce::Graphics g (underlay);
        g.reduceClipRegion (area);
        g.addTransform (juce::AffineTransform::scale (shownScale));
        painter.paintUnderlay (g);
    }

    const int columns = tileColumns(), rows = tileRows();
    restyled.assign ((size_t) (columns * rows), compare ? 0 : 1);
    if (! compare || band.isEmpty())
        return;
    const juce::Image::BitmapData before (underlayBefore, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData now (underlay, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < band.getHeight(); ++y)
        for (int column = 0; column < columns; ++column)
        {
            const int left = column * kTile, count = std::min (kTile, band.getWidth() - left);
            if (std::memcmp (before.getPixelPointer (left, y),
                             now.getPixelPointer (band.getX() + left, band.getY() + y),
                             (size_t) (count * now.pixelStride)) != 0)
                restyled[(size_t) (y / kTile * columns + column)] = 1;
        }
}

int TraceCache::tileColumns() const noexcept
{
    return (band.getWidth() + kTile - 1) / kTile;
}

int TraceCache::tileRows() const noexcept
{
    return (band.getHeight() + kTile - 1) / kTile;
}

void TraceCache::drawWhole (Painter& painter)
{
    // The layers start at the band's origin, emptied where anything was.
    const int columns = tileColumns();
    for (size_t index = 0; index < wasOccupied.size(); ++index)
        if (wasOccupied[index])
            for (auto& layer : layers)
                clearPixels (layer, { (int) index % columns * kTile, (int) index / columns * kTile, kTile, kTile });

    const juce::Rectangle<int> all (band.getWidth(), band.getHeight());
    juce::Graphics under (layers[0]), glow (layers[1]), over (layers[2]);
    const auto transform =
        juce::AffineTransform::scale (shownScale).translated ((float) -band.getX(), (float) -band.getY());
    for (auto* g : { &under, &glow, &over })
    {
        g->reduceClipRegion (all);
        g->addTransform (transform);
    }
    painter.paintTrace ({ under, glow, over }, 0, shown.historyCount - 1, phase, drawnCentre, 1.0f);
}

void TraceCache::drawColumns (Painter& painter, int left, int right)
{
    left = std::max (left, 0);
    right = std::min (right, band.getWidth());
    if (left >= right || band.isEmpty())
        return;
    const int w = band.getWidth(), h = band.getHeight(), columns = tileColumns(), rows = tileRows();

    // Where the columns lie in the wrapped layers: emptied wherever something was.
    const int layerLeft = wrapped (left + origin.x, w);
    const int firstRun = std::min (right - left, w - layerLeft);
    for (const auto& span :
         { juce::Range<int> (layerLeft, layerLeft + firstRun), juce::Range<int> (0, right - left - firstRun) })
    {
        if (span.isEmpty())
            continue;
        for (int row = 0; row < rows; ++row)
            for (int column = span.getStart() / kTile; column <= (span.getEnd() - 1) / kTile; ++column)
                if (wasOccupied[(size_t) (row * columns + column)])
                {
                    for (auto& layer : layers)
                        clearPixels (layer, { span.getStart(), row * kTile, span.getLength(), kTile });
                    break;
                }
    }

    // The rows the trace reaches in these columns now.
    int top = h, bottom = 0;
    for (int row = 0; row < rows; ++row)
        for (int column = left / kTile; column <= (right - 1) / kTile; ++column)
            if (footprint[(size_t) (row * columns + column)])
            {
                top = std::min (top, row * kTile);
                bottom = std::max (bottom, std::min (h, (row + 1) * kTile));
                break;
            }
    if (top >= bottom)
        return;

    // Every point whose strokes reach these columns, with a point more each side for the joins,
    // drawn apart and copied in where the columns lie.
    const int count = shown.historyCount;
    const float step = pointStep();
    const auto area = shown.traceArea;
    const float reach = kReach + 2.0f * step;
    const float from = (float) (band.getX() + left) / shownScale - reach;
    const float to = (float) (band.getX() + right) / shownScale + reach;
    const int first = step > 0.0f ? std::max (0, (int) std::floor ((from - area.getX() - phase) / step)) : 0;
    const int last =
        step > 0.0f ? std::min (count - 1, (int) std::ceil ((to - area.getX() - phase) / step)) : count - 1;

    const juce::Rectangle<int> drawn (0, top, right - left, bottom - top);
    for (auto& layer : scratch)
        clearPixels (layer, drawn);
    {
        juce::Graphics under (scratch[0]), glow (scratch[1]), over (scratch[2]);
        const auto transform =
            juce::AffineTransform::scale (shownScale).translated ((float) (-band.getX() - left), (float) -band.getY());
        for (auto* g : { &under, &glow, &over })
        {
            g->reduceClipRegion (drawn);
            g->addTransform (transform);
        }
        painter.paintTrace ({ under, glow, over }, first, last, phase, drawnCentre, 1.0f);
    }

    for (int i = 0; i < 3; ++i)
    {
        const juce::Image::BitmapData drawnPixels (scratch[i], juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData layerPixels (layers[i], juce::Image::BitmapData::readWrite);
        const int stride = layerPixels.pixelStride;
        for (int y = top; y < bottom; ++y)
        {
            const auto* source = drawnPixels.getLinePointer (y);
            auto* target = layerPixels.getLinePointer (wrapped (y + origin.y, h));
            std::memcpy (target + layerLeft * stride, source, (size_t) (firstRun * stride));
            if (firstRun < right - left)
                std::memcpy (target, source + firstRun * stride, (size_t) ((right - left - firstRun) * stride));
        }
    }
}

void TraceCache::drawPinned (Painter& painter, float oldCentre)
{
    // Points held against the trace area's edge do not move with the rest: their columns are
    // drawn again where they were held before or are now.
    const float step = pointStep();
    const float reach = kReach + 2.0f * step;
    int left = 0, right = -1;
    for (int j = 0; j < shown.historyCount; ++j)
    {
        const auto now = painter.pointSpan (j, phase, drawnCentre);
        if (! now.pinned && ! painter.pointSpan (j, phase, oldCentre).pinned)
            continue;
        const int from = (int) std::floor ((now.x - reach) * shownScale) - band.getX();
        const int to = (int) std::ceil ((now.x + reach) * shownScale) - band.getX();
        if (from > right)
        {
            drawColumns (painter, left, right);
            left = from;
        }
        right = to;
    }
    drawColumns (painter, left, right);
}

void TraceCache::findFootprint (const Painter& painter)
{
    // The tiles of the band every drawn point reaches, and the same tiles where they lie in the
    // wrapped layers.
    std::swap (footprint, reached);
    std::swap (occupied, wasOccupied);
    std::fill (footprint.begin(), footprint.end(), 0);
    std::fill (occupied.begin(), occupied.end(), 0);
    const int columns = tileColumns(), rows = tileRows();
    if (columns <= 0 || rows <= 0)
        return;
    auto tile = [this] (float units, int start, int count)
    {
        const float pixels = units * shownScale - (float) start;
        return juce::jlimit (0, count - 1, (int) std::floor (pixels / (float) kTile));
    };
    for (int j = 0; j < shown.historyCount; ++j)
    {
        const auto span = painter.pointSpan (j, phase, drawnCentre);
        if (! span.drawn)
            continue;
        const int x0 = tile (span.x - span.reach, band.getX(), columns);
        const int x1 = tile (span.x + span.reach, band.getX(), columns);
        const int y0 = tile (span.top, band.getY(), rows), y1 = tile (span.bottom, band.getY(), rows);
        for (int y = y0; y <= y1; ++y)
            std::fill (footprint.begin() + y * columns + x0, footprint.begin() + y * columns + x1 + 1, 1);
    }

    // A tile of the band starts anywhere in the layers and may wrap around their edges: the
    // layer tiles under each of its pieces.
    const int w = band.getWidth(), h = band.getHeight();
    auto pieces = [] (int start, int length, int size)
    {
        const int end = start + length;
        return std::array<juce::Range<int>, 2> { juce::Range<int> (start, std::min (end, size)),
                                                 juce::Range<int> (0, std::max (0, end - size)) };
    };
    for (int index = 0; index < columns * rows; ++index)
    {
        if (! footprint[(size_t) index])
            continue;
        const int x = index % columns * kTile, y = index / columns * kTile;
        for (const auto& across : pieces (wrapped (x + origin.x, w), std::min (kTile, w - x), w))
            for (const auto& down : pieces (wrapped (y + origin.y, h), std::min (kTile, h - y), h))
                if (! across.isEmpty() && ! down.isEmpty())
                    for (int ty = down.getStart() / kTile; ty <= (down.getEnd() - 1) / kTile; ++ty)
                        for (int tx = across.getStart() / kTile; tx <= (across.getEnd() - 1) / kTile; ++tx)
                            occupied[(size_t) (ty * columns + tx)] = 1;
    }
}

std::vector<juce::Rectangle<int>> TraceCache::layTogether (bool newUnderlay)
{
    const Bitmaps bitmaps { { underlay, juce::Image::BitmapData::readOnly },
                            { picture, juce::Image::BitmapData::readWrite },
                            { layers[0], juce::Image::BitmapData::readOnly },
                            { layers[1], juce::Image::BitmapData::readOnly },
                            { layers[2], juce::Image::BitmapData::readOnly } };

    // Row by row of tiles, each row of pixels once along all the tiles it needs, so memory is
    // read in order. Runs of changed tiles along a row; a run that spans the same tiles as one
    // in the row above extends it downwards.
    const int columns = (band.getWidth() + kTile - 1) / kTile, rows = (band.getHeight() + kTile - 1) / kTile;
    std::vector<juce::Rectangle<int>> pixels;
    std::vector<size_t> open, stillOpen;
    std::vector<char> wanted ((size_t) columns), changed ((size_t) columns);
    for (int row = 0; row < rows; ++row)
    {
        bool any = false;
        for (int column = 0; column < columns; ++column)
        {
            const auto index = (size_t) (row * columns + column);
            wanted[(size_t) column] = (newUnderlay && restyled[index]) || footprint[index] || reached[index];
            any = any || wanted[(size_t) column];
        }
        std::fill (changed.begin(), changed.end(), 0);
        if (any)
        {
            const int top = row * kTile, bottom = std::min (top + kTile, band.getHeight());
            forEachRun (wanted, [&] (int first, int end) { layRows (bitmaps, first, end, top, bottom, changed); });
        }

        stillOpen.clear();
        forEachRun (changed,
                    [&] (int first, int end)
                    {
                        const auto run = juce::Rectangle<int> (first * kTile, row * kTile, (end - first) * kTile, kTile)
                                             .getIntersection (band.withZeroOrigin())
                                             .translated (band.getX(), band.getY());
                        bool extended = false;
                        for (const auto index : open)
                        {
                            auto& above = pixels[index];
                            if (above.getX() == run.getX() && above.getRight() == run.getRight() &&
                                above.getBottom() == run.getY())
                            {
                                above.setBottom (run.getBottom());
                                stillOpen.push_back (index);
                                extended = true;
                                break;
                            }
                        }
                        if (! extended)
                        {
                            stillOpen.push_back (pixels.size());
                            pixels.push_back (run);
                        }
                    });
        std::swap (open, stillOpen);
    }

    std::vector<juce::Rectangle<int>> units;
    units.reserve (pixels.size());
    for (const auto& p : pixels)
        units.push_back ((p.toFloat() / shownScale).getSmallestIntegerContainer());
    return units;
}

void TraceCache::layRows (const Bitmaps& bitmaps, int firstTile, int endTile, int top, int bottom,
                          std::vector<char>& changed)
{
    // The underlay, then the layers in order, the glow at the scene's strength; written only
    // where a pixel changes. Most of a tile's row lies clear of the trace's strokes: there the
    // underlay is copied as it is.
    const juce::uint32 strength = shown.glow;
    const int w = band.getWidth(), h = band.getHeight();
    const auto clear = [] (const juce::PixelARGB* a, const juce::PixelARGB* b, const juce::PixelARGB* c, int count)
    {
        juce::uint32 any = 0;
        for (int k = 0; k < count; ++k)
            any |= a[k].getNativeARGB() | b[k].getNativeARGB() | c[k].getNativeARGB();
        return any == 0;
    };
    for (int y = top; y < bottom; ++y)
    {
        const auto* from =
            reinterpret_cast<const juce::PixelRGB*> (bitmaps.underlay.getPixelPointer (band.getX(), band.getY() + y));
        auto* to = reinterpret_cast<juce::PixelRGB*> (bitmaps.picture.getPixelPointer (band.getX(), band.getY() + y));
        const int layerY = wrapped (y + origin.y, h);
        const auto* a = reinterpret_cast<const juce::PixelARGB*> (bitmaps.under.getLinePointer (layerY));
        const auto* b = reinterpret_cast<const juce::PixelARGB*> (bitmaps.glow.getLinePointer (layerY));
        const auto* c = reinterpret_cast<const juce::PixelARGB*> (bitmaps.over.getLinePointer (layerY));
        for (int tile = firstTile; tile < endTile; ++tile)
        {
            const int left = tile * kTile, right = std::min (left + kTile, w), count = right - left;
            int x = wrapped (left + origin.x, w);
            if (x + count <= w && clear (a + x, b + x, c + x, count))
            {
                if (std::memcmp (to + left, from + left, (size_t) count * sizeof (juce::PixelRGB)) != 0)
                {
                    std::memcpy (to + left, from + left, (size_t) count * sizeof (juce::PixelRGB));
                    changed[(size_t) tile] = 1;
                }
                continue;
            }
            for (int i = left; i < right; ++i)
            {
                auto pixel = from[i];
                const auto under = a[x].getNativeARGB(), glow = b[x].getNativeARGB(), over = c[x].getNativeARGB();
                if ((under | glow | over) != 0)
                {
                    if (under != 0)
                        pixel.blend (a[x]);
                    if (glow != 0 && strength != 0)
                    {
                        if (strength == 255)
                            pixel.blend (b[x]);
                        else
                            pixel.blend (b[x], strength);
                    }
                    if (over != 0)
                        pixel.blend (c[x]);
                }
                if (pixel.getRed() != to[i].getRed() || pixel.getGreen() != to[i].getGreen() ||
                    pixel.getBlue() != to[i].getBlue())
                {
                    to[i] = pixel;
                    changed[(size_t) tile] = 1;
                }
                if (++x == w)
                    x = 0;
            }
        }
    }
}
} // namespace vlk::hw
