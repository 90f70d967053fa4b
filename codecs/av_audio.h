// Sound data decoded through libavcodec, one packet at a time.
#pragma once

#include "av_owners.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::codecs {

using codecs::AvDestroy;

class AvAudioDecoder {
public:
    // Throws std::runtime_error naming `what` when the decoder cannot start. With `parse`,
    // the data given to decode() is split into packets by libavcodec's parser (MP3 frames run
    // across the blocks of a stream).
    AvAudioDecoder(const AVCodec& codec, int sampleRate, int channels, const std::string& what, bool parse = false);

    // Appends the 16-bit samples of `packet` (channels interleaved) to `out`. Throws
    // DecodeError on data the decoder rejects.
    void decode(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& out);
    // Appends what the decoder still holds.
    void flush(std::vector<std::int16_t>& out);

private:
    void send(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& out);
    void receive(std::vector<std::int16_t>& out);

    std::string what_;
    std::unique_ptr<AVCodecContext, AvDestroy> context_;
    std::unique_ptr<AVPacket, AvDestroy> packet_;
    std::unique_ptr<AVFrame, AvDestroy> frame_;
    std::unique_ptr<AVCodecParserContext, AvDestroy> parser_;  // null without `parse`
};

}  // namespace lumigrab::codecs
