/*
 * Decodes Nellymoser data to 16-bit mono samples with libavcodec, feeding it in 64-byte blocks and
 * flushing the decoder at the end.
 */
#include "nellymoser_decode.h"

#include "av_audio.h"

namespace lumigrab::codecs {
namespace {

constexpr std::size_t kBlockBytes = 64;

}  // namespace

std::optional<std::vector<std::int16_t>> decodeNellymoser(std::span<const std::uint8_t> data, int sampleRate)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    if (codec == nullptr) return std::nullopt;
    AvAudioDecoder decoder(*codec, sampleRate, 1, "Nellymoser");
    std::vector<std::int16_t> out;
    // Trailing bytes short of a whole block are never decoded.
    for (std::size_t at = 0; at + kBlockBytes <= data.size(); at += kBlockBytes) {
        decoder.decode(data.subspan(at, kBlockBytes), out);
    }
    decoder.flush(out);
    return out;
}

}  // namespace lumigrab::codecs
