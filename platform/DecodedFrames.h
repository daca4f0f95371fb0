#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vlk::platform
{
// Decoded frames waiting to be read: one plane a channel, taken from the front and added at the
// back. Room at the front is given back once it outweighs what is still held.
class DecodedFrames
{
public:
    void setChannels (int count)
    {
        planes.assign ((size_t) count, {});
        head = 0;
    }

    int channels() const noexcept { return (int) planes.size(); }
    size_t size() const noexcept { return planes.empty() ? 0 : planes[0].size() - head; }

    const float* channel (int c) const noexcept { return planes[(size_t) c].data() + head; }
    float* channel (int c) noexcept { return planes[(size_t) c].data() + head; }

    // Adds `count` frames of silence at the back and gives the index of the first, for the caller
    // to write over.
    size_t extend (size_t count)
    {
        const auto at = size();
        for (auto& plane : planes)
            plane.resize (plane.size() + count, 0.0f);
        return at;
    }

    // Takes back the last `count` frames that extend added and no one wrote.
    void shrink (size_t count)
    {
        count = std::min (count, size());
        for (auto& plane : planes)
            plane.resize (plane.size() - count);
    }

    // Moves every frame `other` holds to the back of these, leaving it empty.
    void takeAll (DecodedFrames& other)
    {
        for (size_t c = 0; c < planes.size() && c < other.planes.size(); ++c)
            planes[c].insert (planes[c].end(), other.planes[c].begin() + (std::ptrdiff_t) other.head,
                              other.planes[c].end());
        other.clear();
    }

    void drop (size_t count)
    {
        head += std::min (count, size());
        if (head >= kCompactAfter && 2 * head >= planes[0].size())
        {
            for (auto& plane : planes)
                plane.erase (plane.begin(), plane.begin() + (std::ptrdiff_t) head);
            head = 0;
        }
    }

    void clear()
    {
        for (auto& plane : planes)
            plane.clear();
        head = 0;
    }

private:
    static constexpr size_t kCompactAfter = 1 << 16;
    std::vector<std::vector<float>> planes;
    size_t head = 0;
};
} // namespace vlk::platform
