/*
 * Reads the bodies of the sound tags from a BitReader's current position into Sound, StartSound,
 * SoundStreamHead and SoundStreamBlock values. A shared helper unpacks the one-byte format field
 * into codec, sample rate and two flags. The MP3 codec value decides whether seek or sample-count
 * fields come before the audio bytes. Audio data is taken as everything left in the reader, so
 * each reader expects the BitReader to cover exactly one tag body.
 */
#include "bit_reader.h"
#include "sound.h"

namespace lumigrab::swf {
namespace {

constexpr std::uint8_t kMp3 = 2;

// The high nibble is the codec, bits 2-3 index the rate table and bits 1 and 0 become the two
// booleans. For example, 0x2F gives codec 2, rates[3] = 44100 and both flags true. The index is
// masked to 0-3, so it stays inside the table.
SoundFormat readFormat(std::uint8_t flags) {
    constexpr std::uint32_t rates[] = {5512, 11025, 22050, 44100};
    return SoundFormat{static_cast<std::uint8_t>(flags >> 4), rates[(flags >> 2) & 3u], (flags & 2u) != 0,
                       (flags & 1u) != 0};
}

}  // namespace

Sound readDefineSound(BitReader& in) {
    Sound sound;
    sound.format = readFormat(in.u8());
    sound.sampleCount = in.u32();
    // Only MP3 sound carries a signed seek value before its data. Other codecs go straight to the
    // samples.
    if (sound.format.codec == kMp3) {
        sound.mp3Seek = in.s16();
    }
    // Everything after the header is the sound data. It is held through a shared pointer, so
    // copies of a Sound share one buffer.
    const auto data = in.rest();
    sound.data = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    return sound;
}

StartSound readStartSound(BitReader& in, bool byClassName) {
    StartSound start;
    // The class name is read and dropped only to reach the flags, so soundId keeps its default.
    if (byClassName) {
        in.string();
    } else {
        start.soundId = in.u16();
    }
    // Bit 5 stops the sound and bit 4 forbids multiple instances. Bits 0-3 say which optional
    // fields follow, read in the order in-point, out-point, loops, envelope.
    const std::uint8_t flags = in.u8();
    SoundInfo& info = start.info;
    info.stop = (flags & 0x20u) != 0;
    info.noMultiple = (flags & 0x10u) != 0;
    if ((flags & 0x01u) != 0) {
        info.inPoint = in.u32();
    }
    if ((flags & 0x02u) != 0) {
        info.outPoint = in.u32();
    }
    if ((flags & 0x04u) != 0) {
        info.loops = in.u16();
    }
    if ((flags & 0x08u) != 0) {
        // The point count is one byte, so an envelope holds 0 to 255 eight-byte points. A count of
        // 0 leaves it empty.
        const std::uint8_t points = in.u8();
        for (std::uint8_t i = 0; i < points; ++i) {
            SoundEnvelopePoint p;
            p.position = in.u32();
            p.left = in.u16();
            p.right = in.u16();
            info.envelope.push_back(p);
        }
    }
    return start;
}

SoundStreamHead readSoundStreamHead(BitReader& in) {
    SoundStreamHead head;
    // Only the low four bits of the first byte reach readFormat, so the playback codec always
    // comes out as 0.
    head.playback = readFormat(in.u8() & 0x0fu);
    head.stream = readFormat(in.u8());
    head.samplesPerBlock = in.u16();
    // The latency field is there for MP3 only, and some writers leave it out all the same.
    if (head.stream.codec == kMp3 && in.remaining() >= 2) {
        head.latencySeek = in.s16();
    }
    return head;
}

SoundStreamBlock readSoundStreamBlock(BitReader& in, const SoundFormat& stream) {
    SoundStreamBlock block;
    // With MP3, a block begins with a sample count and a seek. Otherwise the whole body is data.
    if (stream.codec == kMp3) {
        block.mp3SampleCount = in.u16();
        block.mp3Seek = in.s16();
    }
    const auto data = in.rest();
    block.data.assign(data.begin(), data.end());
    return block;
}

}  // namespace lumigrab::swf
