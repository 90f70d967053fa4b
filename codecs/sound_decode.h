// One decoder for every way movies store sound, and a resampler to the rate sounds are mixed at.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumigrab::codecs {

// The rate and channels sounds are mixed and exported at.
inline constexpr int kMixRate = 44100;
inline constexpr int kMixChannels = 2;

// How sound data is stored, as a movie's format byte says it.
struct StoredSoundFormat {
    // 0 uncompressed (little-endian, as every writer stores it), 1 ADPCM, 2 MP3, 3 uncompressed
    // little-endian, 4 Nellymoser 16 kHz, 5 Nellymoser 8 kHz, 6 Nellymoser at `rate`, 11 Speex.
    std::uint8_t codec = 0;
    std::uint32_t rate = 44100;
    bool sixteenBit = true;  // uncompressed only; 8-bit samples are unsigned
    bool stereo = false;
};

// Whether `codec` has a decoder here (libavcodec's build decides ADPCM, MP3 and Nellymoser).
bool canDecode(std::uint8_t codec);

// Decodes one sound, or one stream block after block: the decoder keeps its state between
// blocks as a stream needs. Gives 16-bit samples, channels interleaved, at rate() and
// channels() (Nellymoser and Speex are mono whatever the format says).
class SoundDecoder {
public:
    // Throws DecodeError when the codec has no decoder here.
    explicit SoundDecoder(const StoredSoundFormat& format);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    int rate() const;
    int channels() const;
    // Appends the samples of `block` to `out`; an ADPCM block is cut to `maxFrames` sample
    // frames when given (the padding bits of its last byte would read as more codes). Throws
    // DecodeError on data the decoder rejects.
    void decode(std::span<const std::uint8_t> block, std::vector<std::int16_t>& out, std::size_t maxFrames = 0);
    // Appends what the decoder still holds back.
    void flush(std::vector<std::int16_t>& out);

    struct Backend;

private:
    std::unique_ptr<Backend> backend_;
};

// Converts 16-bit interleaved samples at one rate and channel count to another through
// libswresample, keeping its filter state between calls.
class Resampler {
public:
    // Throws DecodeError when libswresample cannot convert between the two.
    Resampler(int inRate, int inChannels, int outRate = kMixRate, int outChannels = kMixChannels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void convert(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
    void flush(std::vector<std::int16_t>& out);

    struct State;

private:
    std::unique_ptr<State> state_;
    int inChannels_;
    int outChannels_;
};

// A whole sound decoded and resampled to kMixRate stereo; `leadingFrames` sample frames at the
// decoded rate are left out at the start (MP3's latency). Throws DecodeError.
std::vector<std::int16_t> decodeForMixing(const StoredSoundFormat& format, std::span<const std::uint8_t> data,
                                          std::size_t sampleFrames, std::size_t leadingFrames);

}  // namespace lumigrab::codecs
