#include "av_audio.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace lumigrab::codecs {
namespace {

std::int16_t toSample(float v) { return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); }

}  // namespace

AvAudioDecoder::AvAudioDecoder(const AVCodec& codec, int sampleRate, int channels, const std::string& what)
    : what_(what), context_(avcodec_alloc_context3(&codec)), packet_(av_packet_alloc()), frame_(av_frame_alloc())
{
    if (!context_ || !packet_ || !frame_) throw std::bad_alloc();
    context_->sample_rate = sampleRate;
    av_channel_layout_default(&context_->ch_layout, channels);
    if (avcodec_open2(context_.get(), &codec, nullptr) < 0) throw std::runtime_error("the " + what_ + " decoder cannot start");
}

void AvAudioDecoder::decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out)
{
    if (data.empty()) return;
    if (data.size() > INT32_MAX || av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) throw std::bad_alloc();
    std::memcpy(packet_->data, data.data(), data.size());
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0) throw std::runtime_error("damaged " + what_ + " data");
    receive(out);
}

void AvAudioDecoder::flush(std::vector<std::int16_t>& out)
{
    avcodec_send_packet(context_.get(), nullptr);
    receive(out);
}

void AvAudioDecoder::receive(std::vector<std::int16_t>& out)
{
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        const auto count = static_cast<std::size_t>(frame_->nb_samples);
        const auto channels = static_cast<std::size_t>(frame_->ch_layout.nb_channels);
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const auto sample = [&](std::size_t i, std::size_t c) -> std::int16_t {
            const std::size_t plane = planar ? c : 0;
            const std::size_t at = planar ? i : i * channels + c;
            if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP) {
                return toSample(reinterpret_cast<const float*>(frame_->extended_data[plane])[at]);
            }
            return reinterpret_cast<const std::int16_t*>(frame_->extended_data[plane])[at];
        };
        const bool known = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16 ||
                           format == AV_SAMPLE_FMT_S16P;
        if (!known) throw std::runtime_error("the " + what_ + " decoder gives an unexpected sample format");
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) out.push_back(sample(i, c));
        }
        av_frame_unref(frame_.get());
    }
}

}  // namespace lumigrab::codecs
