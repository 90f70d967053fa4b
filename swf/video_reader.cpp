/*
 * Reads a video stream header and stores frames by number. A repeated frame number replaces the
 * earlier data.
 */
#include "bit_reader.h"
#include "video.h"

namespace lumigrab::swf {

VideoStream readVideoStream(BitReader& in) {
    VideoStream v;
    v.frameCount = in.u16();
    v.width = in.u16();
    v.height = in.u16();
    const std::uint8_t flags = in.u8();
    // Bits 1 to 3 of the flags are deblocking and bit 0 is smoothing.
    v.deblocking = (flags >> 1) & 0x07;
    v.smoothing = (flags & 0x01) != 0;
    v.codec = in.u8();
    return v;
}

void readVideoFrame(BitReader& in, VideoStream& stream) {
    const std::uint16_t number = in.u16();
    const auto data = in.rest();
    stream.frames.insert_or_assign(number, std::vector<std::uint8_t>(data.begin(), data.end()));
}

}  // namespace lumigrab::swf
