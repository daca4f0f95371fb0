#include "FlacFrameHeader.h"

namespace vlk::platform::FlacFrameHeader
{
namespace
{
    bool startsFrame (const uint8_t* data, size_t size) noexcept
    {
        return size >= 4 && data[0] == 0xff && (data[1] & 0xfe) == 0xf8;
    }

    uint8_t crc8 (const uint8_t* data, size_t size) noexcept
    {
        uint8_t crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        return crc;
    }

    // The length of a whole header at `data`, which holds its first five bytes (sync code, codes,
    // coded number, the block size and rate codes 6, 7, 12, 13 and 14 add, the checksum), 0 where
    // the codes are reserved.
    size_t headerLength (const uint8_t* data) noexcept
    {
        const int blockCode = data[2] >> 4, rateCode = data[2] & 15;
        if (blockCode == 0 || rateCode == 15 || (data[3] >> 4) > 10 || (data[3] & 1) != 0)
            return 0;
        // The frame or sample number, coded as UTF-8 stretched to seven bytes.
        const uint8_t lead = data[4];
        size_t numberLength = 1;
        if ((lead & 0x80) != 0)
        {
            while (numberLength < 7 && (lead & (0x80 >> numberLength)) != 0)
                ++numberLength;
            if (numberLength == 1 || (numberLength == 7 && (lead & 1) != 0))
                return 0;
        }
        const size_t extra = (blockCode == 6   ? 1u
                              : blockCode == 7 ? 2u
                                               : 0u) +
                             (rateCode == 12                     ? 1u
                              : rateCode == 13 || rateCode == 14 ? 2u
                                                                 : 0u);
        return 4 + numberLength + extra + 1;
    }
} // namespace

int bits (const uint8_t* data, size_t size) noexcept
{
    static constexpr int kBits[8] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    return startsFrame (data, size) ? kBits[(data[3] >> 1) & 7] : 0;
}

int count (const uint8_t* data, size_t size) noexcept
{
    int frames = 0;
    for (size_t at = 0; at + 4 < size; ++at)
    {
        if (! startsFrame (data + at, size - at))
            continue;
        const auto length = headerLength (data + at);
        if (length > 0 && at + length <= size && crc8 (data + at, length - 1) == data[at + length - 1])
            ++frames;
    }
    return frames;
}
} // namespace vlk::platform::FlacFrameHeader
