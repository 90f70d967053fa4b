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
    // Throws std::runtime_error naming `what` when the decoder cannot start.
    AvAudioDecoder(const AVCodec& codec, int sampleRate, int channels, const std::string& what);

    // Appends the 16-bit samples of `packet` (channels interleaved) to `out`. Throws
    // std::runtime_error on data the decoder rejects.
    void decode(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& out);
    // Appends what the decoder still holds.
    void flush(std::vector<std::int16_t>& out);

private:
    void receive(std::vector<std::int16_t>& out);

    std::string what_;
    std::unique_ptr<AVCodecContext, AvDestroy> context_;
    std::unique_ptr<AVPacket, AvDestroy> packet_;
    std::unique_ptr<AVFrame, AvDestroy> frame_;
};

}  // namespace lumigrab::codecs
