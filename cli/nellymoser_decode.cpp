/*
 * Decodes raw Nellymoser sound data to 16-bit mono samples through libavcodec. The data is fed in
 * 64-byte packets, and decoded frames are drained after each packet and once more after the
 * end-of-stream flush, all into one vector. Returns nullopt when this libavcodec build has no
 * Nellymoser decoder.
 */
#include "nellymoser_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace lumigrab::cli {
namespace {

constexpr std::size_t kBlockBytes = 64;

// Deleters for unique_ptr; the libav free functions take the pointer's address, hence the local
// copy.
struct AvFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Example: 0.5 gives 16383; -1.2 scales below -32768 and clamps there.
std::int16_t toSample(float v) { return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); }

void takeFrames(AVCodecContext* context, AVFrame* frame, std::vector<std::int16_t>& out)
{
    while (avcodec_receive_frame(context, frame) == 0) {
        const auto count = static_cast<std::size_t>(frame->nb_samples);
        if (frame->format == AV_SAMPLE_FMT_FLT || frame->format == AV_SAMPLE_FMT_FLTP) {
            // Only plane 0 is read; the context is opened mono, so it holds every sample.
            const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            for (std::size_t i = 0; i < count; ++i) out.push_back(toSample(samples[i]));
        } else if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(frame->data[0]);
            out.insert(out.end(), samples, samples + count);
        } else {
            throw std::runtime_error("the decoder gives an unexpected sample format");
        }
        // Unreferenced so the next receive can reuse the frame.
        av_frame_unref(frame);
    }
}

}  // namespace

std::optional<std::vector<std::int16_t>> decodeNellymoser(std::span<const std::uint8_t> data, int sampleRate)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    if (codec == nullptr) return std::nullopt;
    const std::unique_ptr<AVCodecContext, AvFree> context(avcodec_alloc_context3(codec));
    const std::unique_ptr<AVPacket, AvFree> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, AvFree> frame(av_frame_alloc());
    if (!context || !packet || !frame) throw std::bad_alloc();
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, 1);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error("the Nellymoser decoder cannot start");

    std::vector<std::int16_t> out;
    // A trailing piece shorter than 64 bytes is dropped.
    for (std::size_t at = 0; at + kBlockBytes <= data.size(); at += kBlockBytes) {
        if (av_new_packet(packet.get(), kBlockBytes) < 0) throw std::bad_alloc();
        std::memcpy(packet->data, data.data() + at, kBlockBytes);
        const int sent = avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0) throw std::runtime_error("damaged Nellymoser data");
        takeFrames(context.get(), frame.get(), out);
    }
    // A null packet signals the end, letting the decoder release frames it still holds.
    avcodec_send_packet(context.get(), nullptr);
    takeFrames(context.get(), frame.get(), out);
    return out;
}

}  // namespace lumigrab::cli
