#pragma once

#include <cstddef>
#include <cstdint>

namespace vlk::platform
{
// What the header of a FLAC frame says, read from the bytes a demuxer hands over as one packet.
namespace FlacFrameHeader
{
    // The bits a sample the header at `data` states; 0 where it leaves them to STREAMINFO or
    // `data` starts no frame.
    int bits (const uint8_t* data, size_t size) noexcept;

    // The frames whose headers (sync code and checksum right) start in `data`: a demuxer that
    // cannot tell where a damaged frame ends hands it over joined to those after it.
    int count (const uint8_t* data, size_t size) noexcept;
} // namespace FlacFrameHeader
} // namespace vlk::platform
