#include "TraceCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlk::hw
{
namespace
{
    bool sameGeometry (const TraceCache::Scene& a, const TraceCache::Scene& b) noexcept
    {
        return a.bounds == b.bounds && a.traceArea == b.traceArea;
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

    // Units past a stroke's edge that anti-aliasing and rounding can touch.
    constexpr float kEdge = 2.0f;

    // Calls f (first, end) for each run of columns [first, end) of `count` starting at
    // `start` in a ring of `size` columns: one run, or two where it wraps.
    template <typename Function> void forEachPiece (int start, int count, int size, Function&& f)
    {
        const int first = std::min (count, size - start);
        f (start, start + first);
        if (first < count)
            f (0, count - first);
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
    return scene.traceArea.expanded (TraceGeometry::kReach)
        .getSmallestIntegerContainer()
        .getIntersection (scene.bounds.withZeroOrigin());
}

TraceGeometry TraceCache::geometry (float centre) const noexcept
{
    return { shown.traceArea, shown.historyCount, phase, centre };
}

int TraceCache::liftFor (const Scene& scene) const noexcept
{
    // Whole pixels the trace moves down as the centre rises; the rest waits for more.
    const float pixels = (scene.centreNote - drawnCentre) * TraceGeometry::noteHeightIn (scene.traceArea) * shownScale;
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
    const bool newGlow = scene.glow != shown.glow;
    const auto added = scene.pointsTaken - shown.pointsTaken;
    const int lift = liftFor (scene);
    if (! newUnderlay && ! recount && added == 0 && lift == 0 && ! newGlow)
        return {};

    shown = scene;
    if (newUnderlay)
        paintUnderlay (painter, false);
    std::fill (redrawn.begin(), redrawn.end(), 0);

    // New points scroll the trace left by whole pixels, the fraction staying with the points.
    const float step = geometry (drawnCentre).step();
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
        // Emptied where their pixels lie now, the layers start again at the band's origin.
        clearLayers (0, band.getWidth());
        origin = {};
        drawColumns (painter, 0, band.getWidth());
        return layTogether (true, newUnderlay);
    }

    const float oldCentre = drawnCentre;
    drawnCentre += (float) lift / (TraceGeometry::noteHeightIn (scene.traceArea) * shownScale);
    origin = { wrapped (origin.x + scroll, band.getWidth()), wrapped (origin.y - lift, band.getHeight()) };
    phase = scrolledPhase;
    moveRows (painter, lift);

    if (added > 0)
    {
        // The oldest end: points fell off and a new first point starts the line. The newest: the
        // last point kept joins the new stretch, and the columns scrolled in are empty.
        const auto placed = geometry (drawnCentre);
        const int kept = scene.historyCount - (int) added;
        const float first = placed.x (0), fallen = placed.x (-(int) added), lastKept = placed.x (kept - 1);
        auto fromBand = [this] (float x)
        { return (int) std::floor ((x - TraceGeometry::kSideReach - kEdge) * shownScale) - band.getX(); };
        auto toBand = [this] (float x)
        { return (int) std::ceil ((x + TraceGeometry::kSideReach + kEdge) * shownScale) - band.getX(); };
        const int oldestLeft = fromBand (fallen), oldestRight = toBand (first);
        const int newestLeft = fromBand (lastKept);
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
    return layTogether (scroll != 0 || lift != 0 || newGlow, newUnderlay);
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
        drawnCentre += (float) liftFor (scene) / (TraceGeometry::noteHeightIn (scene.traceArea) * scale);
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
        for (auto* image : { &glass, &underlay, &picture })
            *image = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    glass.clear (glass.getBounds());
    {
        juce::Graphics g (glass);
        g.addTransform (juce::AffineTransform::scale (scale));
        painter.paintGlass (g);
    }
    band = (bandFor (scene).toFloat() * scale).getSmallestIntegerContainer().getIntersection (picture.getBounds());
    origin = {};
    for (auto* set : { layers, scratch })
        for (int i = 0; i < 3; ++i)
            set[i] = juce::Image (juce::Image::ARGB, std::max (1, band.getWidth()), std::max (1, band.getHeight()),
                                  true, juce::SoftwareImageType());
    const auto columns = (size_t) std::max (0, band.getWidth());
    inLayers.assign (columns, {});
    inPicture.assign (columns, {});
    redrawn.assign (columns, 0);
    scratchUsed = {};

    paintUnderlay (painter, true);
    {
        const juce::Image::BitmapData from (underlay, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (width * to.pixelStride));
    }
    drawColumns (painter, 0, band.getWidth());
    layTogether (true, false);
    valid = true;
}

void TraceCache::paintUnderlay (Painter& painter, bool whole)
{
    // The band as it was, so that only the rows and columns whose underlay changed (a ruler
    // label, a C line) are laid together again where the trace does not reach.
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
    // painted there alone, on a copy of the glass.
    const auto area = whole ? underlay.getBounds() : band;
    {
        const juce::Image::BitmapData from (glass, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (underlay, juce::Image::BitmapData::writeOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y),
                         (size_t) (area.getWidth() * to.pixelStride));
    }
    {
        juce::Graphics g (underlay);
        g.reduceClipRegion (area);
        g.addTransform (juce::AffineTransform::scale (shownScale));
        painter.paintMarkings (g);
    }

    const int w = band.getWidth(), h = std::max (0, band.getHeight());
    restyled.assign ((size_t) h, compare ? juce::Range<int>() : juce::Range<int> (0, w));
    if (! compare || band.isEmpty())
        return;
    const juce::Image::BitmapData before (underlayBefore, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData now (underlay, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) now.pixelStride;
    for (int y = 0; y < h; ++y)
    {
        const auto* a = before.getLinePointer (y);
        const auto* b = now.getPixelPointer (band.getX(), band.getY() + y);
        if (std::memcmp (a, b, (size_t) w * rowBytes) == 0)
            continue;
        int first = 0, end = w;
        while (std::memcmp (a + (size_t) first * rowBytes, b + (size_t) first * rowBytes, rowBytes) == 0)
            ++first;
        while (std::memcmp (a + (size_t) (end - 1) * rowBytes, b + (size_t) (end - 1) * rowBytes, rowBytes) == 0)
            --end;
        restyled[(size_t) y] = { first, end };
    }
}

int TraceCache::layerColumn (int bandColumn) const noexcept
{
    return wrapped (bandColumn + origin.x, band.getWidth());
}

int TraceCache::layerRow (int bandRow) const noexcept
{
    return wrapped (bandRow + origin.y, band.getHeight());
}

void TraceCache::findRows (const juce::Image::BitmapData* const (&images)[3], int width, Rows rows,
                           std::vector<Rows>& into)
{
    // Row by row, so the images are read in order.
    into.assign ((size_t) width, Rows { rows.bottom, rows.bottom });
    for (int y = rows.top; y < rows.bottom; ++y)
    {
        const auto* a = reinterpret_cast<const juce::uint32*> (images[0]->getLinePointer (y));
        const auto* b = reinterpret_cast<const juce::uint32*> (images[1]->getLinePointer (y));
        const auto* c = reinterpret_cast<const juce::uint32*> (images[2]->getLinePointer (y));
        for (int x = 0; x < width; ++x)
            if ((a[x] | b[x] | c[x]) != 0)
            {
                auto& taken = into[(size_t) x];
                taken.top = std::min (taken.top, y);
                taken.bottom = y + 1;
            }
    }
}

TraceCache::Rows TraceCache::rowsOf (juce::Rectangle<float> drawn) const noexcept
{
    // The band's rows the strokes of what was drawn within `drawn` (units) can reach.
    if (drawn.isEmpty())
        return {};
    const auto reach = (drawn.expanded (TraceGeometry::kReach) * shownScale).getSmallestIntegerContainer();
    return { juce::jlimit (0, band.getHeight(), reach.getY() - band.getY()),
             juce::jlimit (0, band.getHeight(), reach.getBottom() - band.getY()) };
}

TraceCache::Rows TraceCache::Rows::unionWith (Rows other) const noexcept
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    return { std::min (top, other.top), std::max (bottom, other.bottom) };
}

void TraceCache::clearLayers (int left, int right)
{
    // Empties the layers' columns under band columns [left, right), in the rows they take.
    if (left >= right)
        return;
    Rows taken;
    forEachPiece (layerColumn (left), right - left, band.getWidth(),
                  [&] (int first, int end)
                  {
                      for (int x = first; x < end; ++x)
                      {
                          taken = taken.unionWith (inLayers[(size_t) x]);
                          inLayers[(size_t) x] = {};
                      }
                  });
    for (auto& layer : layers)
    {
        juce::Image::BitmapData data (layer, juce::Image::BitmapData::writeOnly);
        for (int y = taken.top; y < taken.bottom; ++y)
        {
            auto* line = data.getLinePointer (layerRow (y));
            forEachPiece (
                layerColumn (left), right - left, band.getWidth(),
                [&] (int first, int end)
                { std::memset (line + first * data.pixelStride, 0, (size_t) ((end - first) * data.pixelStride)); });
        }
    }
}

void TraceCache::moveRows (Painter& painter, int lift)
{
    // The layers' pixels move down by `lift` rows of the band. A column whose pixels would leave
    // the band (and come back at its other edge, where the layers wrap) is emptied throughout
    // and drawn again.
    if (lift == 0)
        return;
    const int w = band.getWidth(), h = band.getHeight();
    int left = 0, right = 0;
    for (int x = 0; x < w; ++x)
    {
        auto& rows = inLayers[(size_t) layerColumn (x)];
        if (rows.isEmpty())
            continue;
        rows = { rows.top + lift, rows.bottom + lift };
        if (rows.top >= 0 && rows.bottom <= h)
            continue;
        rows = { 0, h };
        if (x > right)
        {
            drawColumns (painter, left, right);
            left = x;
        }
        right = x + 1;
    }
    drawColumns (painter, left, right);
}

void TraceCache::drawColumns (Painter& painter, int left, int right)
{
    left = std::max (left, 0);
    right = std::min (right, band.getWidth());
    if (left >= right || band.isEmpty())
        return;
    const int h = band.getHeight(), count = right - left;
    clearLayers (left, right);

    // Every point whose strokes reach these columns, with a point more each side for the joins,
    // drawn apart and copied in where the columns lie.
    const auto placed = geometry (drawnCentre);
    const float reach = TraceGeometry::kSideReach + kEdge + 2.0f * placed.step();
    const auto points = placed.pointsAcross ((float) (band.getX() + left) / shownScale - reach,
                                             (float) (band.getX() + right) / shownScale + reach);

    for (auto& layer : scratch)
    {
        juce::Image::BitmapData data (layer, juce::Image::BitmapData::writeOnly);
        for (int y = scratchUsed.getY(); y < scratchUsed.getBottom(); ++y)
            std::memset (data.getLinePointer (y), 0, (size_t) (scratchUsed.getWidth() * data.pixelStride));
    }
    Rows drawnRows;
    {
        const juce::Rectangle<int> drawn (0, 0, count, h);
        juce::Graphics under (scratch[0]), glow (scratch[1]), over (scratch[2]);
        const auto transform =
            juce::AffineTransform::scale (shownScale).translated ((float) (-band.getX() - left), (float) -band.getY());
        for (auto* g : { &under, &glow, &over })
        {
            g->reduceClipRegion (drawn);
            g->addTransform (transform);
        }
        drawnRows = rowsOf (painter.paintTrace ({ under, glow, over }, placed, points.first, points.last, 1.0f));
    }

    const juce::Image::BitmapData a (scratch[0], juce::Image::BitmapData::readOnly),
        b (scratch[1], juce::Image::BitmapData::readOnly), c (scratch[2], juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData* const drawn[3] = { &a, &b, &c };
    std::vector<Rows> found;
    findRows (drawn, count, drawnRows, found);
    Rows used;
    for (const auto& rows : found)
        used = used.unionWith (rows);
    scratchUsed = { 0, used.top, count, std::max (0, used.bottom - used.top) };

    for (int i = 0; i < 3; ++i)
    {
        juce::Image::BitmapData layerPixels (layers[i], juce::Image::BitmapData::readWrite);
        const int stride = layerPixels.pixelStride;
        for (int y = used.top; y < used.bottom; ++y)
        {
            const auto* source = drawn[i]->getLinePointer (y);
            auto* target = layerPixels.getLinePointer (layerRow (y));
            forEachPiece (layerColumn (left), count, band.getWidth(),
                          [&] (int start, int end)
                          {
                              std::memcpy (target + start * stride, source, (size_t) ((end - start) * stride));
                              source += (end - start) * stride;
                          });
        }
    }
    for (int x = 0; x < count; ++x)
    {
        const auto column = (size_t) layerColumn (left + x);
        inLayers[column] = found[(size_t) x];
        redrawn[column] = 1;
    }
}

void TraceCache::drawPinned (Painter& painter, float oldCentre)
{
    // Points held against the trace area's edge do not move with the rest: their columns are
    // drawn again where they were held before or are now.
    const auto now = geometry (drawnCentre), before = geometry (oldCentre);
    const float reach = TraceGeometry::kSideReach + kEdge + now.step();
    int left = 0, right = -1;
    for (int j = 0; j < shown.historyCount; ++j)
    {
        const auto& point = painter.tracePoint (j);
        if (! now.pinned (point) && ! before.pinned (point))
            continue;
        const int from = (int) std::floor ((now.x (j) - reach) * shownScale) - band.getX();
        const int to = (int) std::ceil ((now.x (j) + reach) * shownScale) - band.getX();
        if (from > right)
        {
            drawColumns (painter, left, right);
            left = from;
        }
        right = to;
    }
    drawColumns (painter, left, right);
}

std::vector<juce::Rectangle<int>> TraceCache::layTogether (bool moved, bool newUnderlay)
{
    const Bitmaps bitmaps { { underlay, juce::Image::BitmapData::readOnly },
                            { picture, juce::Image::BitmapData::readWrite },
                            { layers[0], juce::Image::BitmapData::readOnly },
                            { layers[1], juce::Image::BitmapData::readOnly },
                            { layers[2], juce::Image::BitmapData::readOnly } };

    // Strip by strip of columns: the rows the trace takes now or took in the picture, wherever
    // it moved or was drawn again. A strip with the same rows as the one before widens it.
    const int w = band.getWidth();
    showing.resize ((size_t) w);
    std::vector<juce::Rectangle<int>> pixels;
    for (int left = 0; left < w; left += kStrip)
    {
        const int right = std::min (w, left + kStrip);
        Rows rows;
        for (int x = left; x < right; ++x)
        {
            const auto column = (size_t) layerColumn (x);
            showing[(size_t) x] = inLayers[column];
            if (moved || redrawn[column])
                rows = rows.unionWith (showing[(size_t) x].unionWith (inPicture[(size_t) x]));
        }
        if (rows.isEmpty())
            continue;
        const juce::Rectangle<int> strip (left, rows.top, right - left, rows.bottom - rows.top);
        if (! pixels.empty() && pixels.back().getRight() == left && pixels.back().getY() == strip.getY() &&
            pixels.back().getBottom() == strip.getBottom())
            pixels.back().setRight (right);
        else
            pixels.push_back (strip);
    }
    const auto strips = pixels.size();

    // Rows whose underlay changed, laid whole; a run of rows with the same columns is one area.
    if (newUnderlay)
        for (int y = 0; y < (int) restyled.size(); ++y)
        {
            const auto columns = restyled[(size_t) y];
            if (columns.isEmpty())
                continue;
            const juce::Rectangle<int> row (columns.getStart(), y, columns.getLength(), 1);
            if (pixels.size() > strips && pixels.back().getX() == row.getX() &&
                pixels.back().getRight() == row.getRight() && pixels.back().getBottom() == y)
                pixels.back().setBottom (y + 1);
            else
                pixels.push_back (row);
        }

    // Area by area, down its rows: each image is read at one stride, which the processor sees
    // coming.
    for (size_t k = 0; k < pixels.size(); ++k)
        layArea (bitmaps, pixels[k], k >= strips);
    std::swap (inPicture, showing);

    std::vector<juce::Rectangle<int>> units;
    units.reserve (pixels.size());
    for (const auto& p : pixels)
        units.push_back (
            (p.translated (band.getX(), band.getY()).toFloat() / shownScale).getSmallestIntegerContainer());
    return units;
}

void TraceCache::layArea (const Bitmaps& bitmaps, juce::Rectangle<int> area, bool whole) const
{
    // The underlay, then the layers in order, the glow at the scene's strength. Outside a whole
    // row only the column's trace is laid, and the underlay put back where its trace was; the
    // rest of the picture shows the underlay already. The layers' wrapped row and column are
    // found once and stepped along, the areas being many and narrow.
    const juce::uint32 strength = shown.glow;
    const int w = band.getWidth(), h = band.getHeight(), left = area.getX(), right = area.getRight();
    const int firstColumn = layerColumn (left);
    int layerY = layerRow (area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y, layerY = layerY + 1 == h ? 0 : layerY + 1)
    {
        const auto* from =
            reinterpret_cast<const juce::PixelRGB*> (bitmaps.underlay.getPixelPointer (band.getX(), band.getY() + y));
        auto* to = reinterpret_cast<juce::PixelRGB*> (bitmaps.picture.getPixelPointer (band.getX(), band.getY() + y));
        const auto* a = reinterpret_cast<const juce::PixelARGB*> (bitmaps.under.getLinePointer (layerY));
        const auto* b = reinterpret_cast<const juce::PixelARGB*> (bitmaps.glow.getLinePointer (layerY));
        const auto* c = reinterpret_cast<const juce::PixelARGB*> (bitmaps.over.getLinePointer (layerY));
        auto holds = [y] (Rows rows) { return y >= rows.top && y < rows.bottom; };
        for (int i = left, x = firstColumn; i < right; ++i, x = x + 1 == w ? 0 : x + 1)
        {
            if (! whole && ! holds (showing[(size_t) i]))
            {
                if (holds (inPicture[(size_t) i]))
                    to[i] = from[i];
                continue;
            }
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
            to[i] = pixel;
        }
    }
}
} // namespace vlk::hw
