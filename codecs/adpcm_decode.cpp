/*
 * Runs every block through one libavcodec decoder set up for the sound's rate and channel count
 * and appends the samples in order. Each block's output is capped, so a block never contributes
 * more frames than the tag says it holds.
 */
#include "adpcm_decode.h"

#include "av_audio.h"

namespace lumigrab::codecs {

std::optional<std::vector<std::int16_t>> decodeSwfAdpcm(const std::vector<std::vector<std::uint8_t>>& blocks,
                                                        int sampleRate, bool stereo, std::size_t framesPerBlock)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_SWF);
    if (codec == nullptr) return std::nullopt;
    const std::size_t channels = stereo ? 2 : 1;
    AvAudioDecoder decoder(*codec, sampleRate, static_cast<int>(channels), "ADPCM");
    std::vector<std::int16_t> out;
    for (const auto& block : blocks) {
        std::vector<std::int16_t> samples;
        decoder.decode(block, samples);
        // Samples are interleaved, so the cap is frames times channels: 4096 stereo frames allow
        // 8192 samples.
        if (samples.size() > framesPerBlock * channels) samples.resize(framesPerBlock * channels);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

}  // namespace lumigrab::codecs
