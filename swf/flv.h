// FLV video files, read into plain values: the header, the audio, video and script tags, and
// the stream's onMetaData. Every length is checked against the file; nothing here decodes.
#pragma once

#include "video.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lumigrab::swf {

// Tags read from one file, and the bytes a value of onMetaData may hold.
inline constexpr std::size_t kMaxFlvTags = 1'000'000;
inline constexpr int kMaxFlvValueNesting = 16;

struct FlvVideoTag {
    std::uint32_t time = 0;  // milliseconds
    std::uint8_t frameType = 0;  // 1 key frame, 2 inter frame, 3 disposable, 4 generated, 5 command
    std::uint8_t codec = 0;      // a VideoCodec
    // H.264 only: 0 the decoder configuration, 1 pictures, 2 end of sequence.
    std::uint8_t avcPacketType = 0;
    // The codec's packet as a movie's VideoFrame stores it: VP6's size adjustment byte and
    // H.264's packet header left out.
    std::vector<std::uint8_t> data;
};

struct FlvAudioTag {
    std::uint32_t time = 0;
    std::uint8_t format = 0;  // 2 MP3, 10 AAC ... as in DefineSound
    std::uint8_t rate = 0;    // 0..3: 5.5, 11, 22, 44 kHz
    bool sixteenBit = false;
    bool stereo = false;
    std::vector<std::uint8_t> data;
};

// One value of a script tag, as the player hands it to scripts: numbers, booleans, texts,
// null and undefined, and objects and arrays of them (an array's elements by index).
struct FlvValue {
    using Members = std::vector<std::pair<std::string, FlvValue>>;
    std::variant<std::monostate, std::nullptr_t, double, bool, std::string, Members> value;
    bool isArray = false;  // Members of a strict array, named "0", "1" ...
};

struct FlvScriptTag {
    std::uint32_t time = 0;
    std::string name;  // "onMetaData", "onCuePoint" ...
    FlvValue argument;
};

struct Flv {
    bool hasAudio = false;
    bool hasVideo = false;
    std::vector<FlvVideoTag> video;
    std::vector<FlvAudioTag> audio;
    std::vector<FlvScriptTag> scripts;
    // Repairs: the file ends inside a tag, or a tag is damaged.
    std::vector<std::string> repairs;

    // The first onMetaData's argument, if any.
    const FlvValue* metaData() const;
    // A number of onMetaData (duration, width, height, framerate ...).
    std::optional<double> metaNumber(const std::string& name) const;
};

// Reads an FLV file. Throws ParseError when it has no FLV header; a file cut short keeps the
// tags before the cut, noted in `repairs`.
Flv readFlv(std::span<const std::uint8_t> file);

// The pictures of an FLV as one video stream of its first video codec, in the order stored:
// frame N is the file's N-th picture; `times` gets each frame's time in milliseconds.
VideoStream flvVideoStream(const Flv& flv, std::vector<std::uint32_t>& times);

}  // namespace lumigrab::swf
