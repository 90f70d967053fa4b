// Embedded video: a DefineVideoStream and the VideoFrame tags that fill it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace lumigrab::swf {

// H.264 comes only in FLV files.
enum class VideoCodec : std::uint8_t { H263 = 2, ScreenVideo = 3, Vp6 = 4, Vp6Alpha = 5, ScreenVideo2 = 6, H264 = 7 };

struct VideoStream {
    std::uint16_t frameCount = 0;
    std::uint16_t width = 0;   // pixels
    std::uint16_t height = 0;
    std::uint8_t deblocking = 0;  // 0 as the stream says, 1 off, 2.. on at strengths
    bool smoothing = false;
    std::uint8_t codec = 0;  // a VideoCodec, or a value no decoder knows
    std::map<std::uint16_t, std::vector<std::uint8_t>> frames;  // by frame number, as stored
    // The decoder's configuration where the codec needs one (H.264's AVC record).
    std::vector<std::uint8_t> extradata;
};

class BitReader;
// DefineVideoStream (60), after the id.
VideoStream readVideoStream(BitReader& in);
// VideoFrame (61) after the stream id: the frame number and its data go into `stream`.
void readVideoFrame(BitReader& in, VideoStream& stream);

}  // namespace lumigrab::swf
