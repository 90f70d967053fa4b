// Sounds of a movie read into plain values: DefineSound characters, the StartSound tags of a
// timeline's frames and a timeline's stream (its head and one block per frame).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumigrab::swf {

// How sound data is stored: the format byte of DefineSound and SoundStreamHead.
struct SoundFormat {
    // 0 uncompressed in the writer's byte order (little-endian in practice), 1 ADPCM, 2 MP3,
    // 3 uncompressed little-endian, 4 Nellymoser 16 kHz, 5 Nellymoser 8 kHz, 6 Nellymoser at
    // `rate`, 11 Speex (16 kHz); other values no decoder knows.
    std::uint8_t codec = 0;
    std::uint32_t rate = 44100;  // 5512, 11025, 22050 or 44100 as the byte says
    bool sixteenBit = true;
    bool stereo = false;
};

// A DefineSound character. MP3 data starts after its seek field, kept in `mp3Seek`: the
// decoder's latency samples that players leave out at the start.
struct Sound {
    SoundFormat format;
    std::uint32_t sampleCount = 0;  // sample frames as the tag says
    std::int16_t mp3Seek = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> data;  // never null
};

struct SoundEnvelopePoint {
    std::uint32_t position = 0;  // in 44.1 kHz sample frames from the sound's start
    std::uint16_t left = 0;      // 0 .. 32768
    std::uint16_t right = 0;
};

// SoundInfo of StartSound and StartSound2.
struct SoundInfo {
    bool stop = false;        // stops the sound's playing instances instead
    bool noMultiple = false;  // not started again while it plays
    std::optional<std::uint32_t> inPoint;   // in 44.1 kHz sample frames
    std::optional<std::uint32_t> outPoint;
    std::uint16_t loops = 1;
    std::vector<SoundEnvelopePoint> envelope;
};

struct StartSound {
    std::uint16_t soundId = 0;  // 0 when StartSound2 names a class only
    SoundInfo info;
};

// SoundStreamHead or SoundStreamHead2 of a timeline.
struct SoundStreamHead {
    SoundFormat playback;  // what players mix at; informative
    SoundFormat stream;    // how the blocks are stored
    std::uint16_t samplesPerBlock = 0;
    std::int16_t latencySeek = 0;  // MP3 only: latency samples to leave out at the start
};

// One frame's SoundStreamBlock. MP3 blocks start with their sample count and seek field,
// kept apart from the frames of data.
struct SoundStreamBlock {
    std::uint16_t mp3SampleCount = 0;
    std::int16_t mp3Seek = 0;
    std::vector<std::uint8_t> data;
};

class BitReader;
// DefineSound (14), after the id. Throws ParseError.
Sound readDefineSound(BitReader& in);
// StartSound (15): the id and SoundInfo. StartSound2 (89) has a class name instead of the id.
StartSound readStartSound(BitReader& in, bool byClassName);
SoundStreamHead readSoundStreamHead(BitReader& in);
// SoundStreamBlock (19) of a stream stored as `stream`.
SoundStreamBlock readSoundStreamBlock(BitReader& in, const SoundFormat& stream);

}  // namespace lumigrab::swf
