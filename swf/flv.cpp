/*
 * Parses an FLV file held in memory into its video, audio and script tags, with AMF0 script values
 * read recursively. A tag whose body fails to parse is noted in repairs and skipped, and parsing
 * goes on from the next tag. A tag that runs past the end of the file stops parsing and keeps what
 * came before it. metaData and metaNumber look up the onMetaData script. flvVideoStream picks one
 * codec and numbers its frames, returning their times beside them.
 */
#include "flv.h"

#include "bit_reader.h"
#include "movie.h"

#include <algorithm>
#include <cstring>

namespace lumigrab::swf {
namespace {

// Folds bytes in big-endian order: {0x01, 0x02, 0x03} gives 0x010203.
std::uint32_t be(std::span<const std::uint8_t> b) {
    std::uint32_t v = 0;
    for (const std::uint8_t byte : b) {
        v = v << 8 | byte;
    }
    return v;
}

std::uint32_t u16be(BitReader& in) { return be(in.bytes(2)); }
std::uint32_t u24be(BitReader& in) { return be(in.bytes(3)); }
std::uint32_t u32be(BitReader& in) { return be(in.bytes(4)); }

double f64be(BitReader& in) {
    const auto b = in.bytes(8);
    std::uint64_t bits = 0;
    for (const std::uint8_t byte : b) {
        bits = bits << 8 | byte;
    }
    double d = 0;
    // Copies the bit pattern rather than converting it, so the eight big-endian bytes are taken as
    // an IEEE-754 double.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string text(BitReader& in, std::size_t length) {
    const auto b = in.bytes(length);
    return {b.begin(), b.end()};
}

// One AMF0 value.
FlvValue readValue(BitReader& in, int nesting) {
    // The depth limit bounds the recursion that nested objects and arrays cause.
    if (nesting > kMaxFlvValueNesting) {
        in.fail("script data nested too deep");
    }
    FlvValue v;
    // Reads v.isArray when called, so strict arrays, which set it first, get index names, while
    // objects and ECMA arrays read a length-prefixed name for each member.
    const auto members = [&](bool untilEnd, std::size_t count) {
        FlvValue::Members out;
        for (std::size_t i = 0; untilEnd || i < count; ++i) {
            std::string name;
            if (!v.isArray) {
                name = text(in, u16be(in));
            } else {
                name = std::to_string(i);
            }
            // In a list ended by a marker, an empty name must be followed by type 9; any other
            // byte there fails the value.
            if (untilEnd && name.empty()) {
                if (in.u8() != 9) {
                    in.fail("member without a name");
                }
                break;  // the object's end marker
            }
            out.emplace_back(std::move(name), readValue(in, nesting + 1));
        }
        return out;
    };
    switch (in.u8()) {
    case 0: v.value = f64be(in); break;
    case 1: v.value = in.u8() != 0; break;
    case 2: v.value = text(in, u16be(in)); break;
    case 3: v.value = members(true, 0); break;
    case 5: v.value = nullptr; break;
    // Type 6 leaves the value as FlvValue's default.
    case 6: break;
    case 8:
        u32be(in);  // an approximate count: the members end with the end marker
        v.value = members(true, 0);
        break;
    case 10: {
        const std::uint32_t count = u32be(in);
        // Each element takes at least its type byte, so a count above the bytes left cannot fit;
        // refusing it up front bounds the loop.
        if (count > in.remaining()) {
            in.fail("array longer than the tag");
        }
        v.isArray = true;
        v.value = members(false, count);
        break;
    }
    case 11:
        v.value = f64be(in);  // a date: milliseconds, then the time zone
        u16be(in);
        break;
    case 12: v.value = text(in, u32be(in)); break;
    default: in.fail("unknown script data type");
    }
    return v;
}

FlvVideoTag readVideo(BitReader& in, std::uint32_t time) {
    FlvVideoTag tag;
    tag.time = time;
    const std::uint8_t first = in.u8();
    // High nibble frame type, low nibble codec.
    tag.frameType = first >> 4;
    tag.codec = first & 15;
    if (tag.codec == static_cast<std::uint8_t>(VideoCodec::Vp6) ||
        tag.codec == static_cast<std::uint8_t>(VideoCodec::Vp6Alpha)) {
        // VP6 tags carry one extra byte before the picture data, skipped here.
        in.u8();  // the size adjustment, which pictures stored in movies have not
    } else if (tag.codec == static_cast<std::uint8_t>(VideoCodec::H264)) {
        tag.avcPacketType = in.u8();
        u24be(in);  // composition time: pictures are shown in the order decoded
    }
    const auto rest = in.bytes(in.remaining());
    tag.data.assign(rest.begin(), rest.end());
    return tag;
}

FlvAudioTag readAudio(BitReader& in, std::uint32_t time) {
    FlvAudioTag tag;
    tag.time = time;
    const std::uint8_t first = in.u8();
    tag.format = first >> 4;
    // First byte: format in bits 7-4, rate in 3-2, bit 1 sixteen-bit, bit 0 stereo; 0xAF gives
    // format 10, rate 3, sixteen-bit stereo.
    tag.rate = (first >> 2) & 3;
    tag.sixteenBit = (first & 2) != 0;
    tag.stereo = (first & 1) != 0;
    const auto rest = in.bytes(in.remaining());
    tag.data.assign(rest.begin(), rest.end());
    return tag;
}

}  // namespace

const FlvValue* Flv::metaData() const {
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [](const FlvScriptTag& s) { return s.name == "onMetaData"; });
    // Only the first onMetaData script counts; the pointer points into scripts and stays valid
    // while flv is unchanged.
    return found == scripts.end() ? nullptr : &found->argument;
}

std::optional<double> Flv::metaNumber(const std::string& name) const {
    const FlvValue* meta = metaData();
    // Only an object-shaped argument has members. A member with the wanted name but no number is
    // passed over, and the search goes on.
    const auto* members = meta != nullptr ? std::get_if<FlvValue::Members>(&meta->value) : nullptr;
    if (members == nullptr) {
        return std::nullopt;
    }
    for (const auto& [key, value] : *members) {
        if (key == name) {
            if (const auto* n = std::get_if<double>(&value.value)) {
                return *n;
            }
        }
    }
    return std::nullopt;
}

Flv readFlv(std::span<const std::uint8_t> file) {
    // The header takes 9 bytes: the signature, a version, a flags byte and a 4-byte data offset.
    if (file.size() < 9 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') {
        throw ParseError("not an FLV file: no \"FLV\" signature");
    }
    Flv flv;
    // Flags byte: bit 2 audio, bit 0 video.
    flv.hasAudio = (file[4] & 4) != 0;
    flv.hasVideo = (file[4] & 1) != 0;
    const std::size_t dataOffset = be(file.subspan(5, 4));
    if (dataOffset < 9 || dataOffset > file.size()) {
        throw ParseError("FLV header gives its size as " + std::to_string(dataOffset));
    }
    // Each tag is followed by the 4-byte size of the tag before it, and the first such field comes
    // before any tag.
    std::size_t pos = dataOffset + 4;  // after the first previous-tag size, always 0
    std::size_t count = 0;
    // Each tag header is 11 bytes; kMaxFlvTags caps how many tags are read, damaged ones included.
    while (pos + 11 <= file.size() && count < kMaxFlvTags) {
        ++count;
        const std::uint8_t type = file[pos] & 0x1f;
        const std::uint32_t size = be(file.subspan(pos + 1, 3));
        // The 24-bit time takes the next byte as its top 8 bits: bytes 00 00 10 then 01 give
        // 0x01000010 ms.
        const std::uint32_t time = be(file.subspan(pos + 4, 3)) | std::uint32_t{file[pos + 7]} << 24;
        // The loop check keeps pos + 11 within the file, so this subtraction cannot wrap.
        if (size > file.size() - pos - 11) {
            flv.repairs.push_back("the file ends inside the tag at " + std::to_string(pos));
            return flv;
        }
        BitReader in(file.subspan(pos + 11, size));
        try {
            // Empty video and audio tags are skipped. A script tag is a name value and, if bytes
            // remain, one argument; a name that is not a string leaves tag.name empty.
            if (type == 9 && size > 0) {
                flv.video.push_back(readVideo(in, time));
            } else if (type == 8 && size > 0) {
                flv.audio.push_back(readAudio(in, time));
            } else if (type == 18) {
                FlvScriptTag tag;
                tag.time = time;
                const FlvValue name = readValue(in, 0);
                if (const auto* s = std::get_if<std::string>(&name.value)) {
                    tag.name = *s;
                }
                if (!in.atEnd()) {
                    tag.argument = readValue(in, 0);
                }
                flv.scripts.push_back(std::move(tag));
            }
        } catch (const ParseError& e) {
            // The tag's size is already known, so parsing can still step to the next tag.
            flv.repairs.push_back("damaged tag at " + std::to_string(pos) + ": " + e.what());
        }
        // Header, body and the following previous-tag size field.
        pos += 11 + std::size_t{size} + 4;
    }
    return flv;
}

VideoStream flvVideoStream(const Flv& flv, std::vector<std::uint32_t>& times) {
    VideoStream stream;
    times.clear();
    // The stream's codec is that of the first tag not of frame type 5 and not AVC packet type 2.
    const auto first = std::find_if(flv.video.begin(), flv.video.end(), [](const FlvVideoTag& t) {
        return t.frameType != 5 && t.avcPacketType != 2;
    });
    if (first == flv.video.end()) {
        return stream;
    }
    stream.codec = first->codec;
    for (const FlvVideoTag& tag : flv.video) {
        // Tags of other codecs are dropped, and at most 65535 frames are kept so that every index
        // fits the uint16 key.
        if (tag.codec != stream.codec || tag.frameType == 5 || times.size() >= 65535) {
            continue;
        }
        if (tag.codec == static_cast<std::uint8_t>(VideoCodec::H264)) {
            // Packet type 0 becomes the extradata, the last one read being kept; only type 1 tags
            // are frames.
            if (tag.avcPacketType == 0) {
                stream.extradata = tag.data;
                continue;
            }
            if (tag.avcPacketType != 1) {
                continue;
            }
        }
        // Frames are keyed by their index, and times[i] holds frame i's time.
        stream.frames.emplace(static_cast<std::uint16_t>(times.size()), tag.data);
        times.push_back(tag.time);
    }
    stream.frameCount = static_cast<std::uint16_t>(times.size());
    return stream;
}

}  // namespace lumigrab::swf
