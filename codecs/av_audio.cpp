/*
 * Wraps a libavcodec decoding context. decode optionally passes the input through a parser that
 * splits a raw stream into packets; send copies each packet in and submits it; receive drains the
 * finished frames into interleaved 16-bit samples appended to out. flush is meant for the end of
 * the stream: it pushes out what the parser still buffers and drains the decoder.
 */
#include "av_audio.h"

#include "decode_error.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace lumigrab::codecs {
namespace {

// Scales and clamps floats: 0.5 becomes 16383 and 1.2 clamps to 32767.
std::int16_t toSample(float v) { return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); }

}  // namespace

AvAudioDecoder::AvAudioDecoder(const AVCodec& codec, int sampleRate, int channels, const std::string& what, bool parse)
    : what_(what), context_(avcodec_alloc_context3(&codec)), packet_(av_packet_alloc()), frame_(av_frame_alloc())
{
    // Each of the three allocations can fail on its own, so all are checked before any is used.
    if (!context_ || !packet_ || !frame_) throw std::bad_alloc();
    if (parse) {
        parser_.reset(av_parser_init(static_cast<int>(codec.id)));
        if (!parser_) throw std::runtime_error("the " + what_ + " parser cannot start");
    }
    context_->sample_rate = sampleRate;
    av_channel_layout_default(&context_->ch_layout, channels);
    if (avcodec_open2(context_.get(), &codec, nullptr) < 0) throw std::runtime_error("the " + what_ + " decoder cannot start");
}

void AvAudioDecoder::decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out)
{
    if (data.empty()) return;
    // The parser and packet sizes are int, so larger input cannot be passed on.
    if (data.size() > INT32_MAX) throw std::bad_alloc();
    if (!parser_) {
        send(data, out);
        return;
    }
    while (!data.empty()) {
        std::uint8_t* packet = nullptr;
        int packetSize = 0;
        const int used = av_parser_parse2(parser_.get(), context_.get(), &packet, &packetSize, data.data(),
                                          static_cast<int>(data.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) throw DecodeError("damaged " + what_ + " data");
        data = data.subspan(static_cast<std::size_t>(used));
        if (packetSize > 0) send({packet, static_cast<std::size_t>(packetSize)}, out);
        // A parser that neither consumes input nor yields a packet would loop forever; stopping
        // here leaves the rest unread.
        if (used == 0 && packetSize == 0) break;
    }
}

void AvAudioDecoder::send(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out)
{
    // The packet gets its own buffer, because the parser's output and the caller's span stay owned
    // by them.
    if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) throw std::bad_alloc();
    std::memcpy(packet_->data, data.data(), data.size());
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    // The decoder holds its own reference after sending, so the packet is emptied for the next
    // call.
    av_packet_unref(packet_.get());
    // A parsed frame that is damaged on its own is skipped, as players skip it.
    if (sent < 0 && !(parser_ && sent == AVERROR_INVALIDDATA)) throw DecodeError("damaged " + what_ + " data");
    receive(out);
}

void AvAudioDecoder::flush(std::vector<std::int16_t>& out)
{
    if (parser_) {
        std::uint8_t* packet = nullptr;
        int packetSize = 0;
        // Empty input asks the parser to release the frame it is still holding.
        av_parser_parse2(parser_.get(), context_.get(), &packet, &packetSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (packetSize > 0) send({packet, static_cast<std::size_t>(packetSize)}, out);
    }
    // A null packet puts the decoder into draining mode, so receive gets every remaining frame;
    // the context accepts no new packets afterwards.
    avcodec_send_packet(context_.get(), nullptr);
    receive(out);
}

void AvAudioDecoder::receive(std::vector<std::int16_t>& out)
{
    for (;;) {
        const int got = avcodec_receive_frame(context_.get(), frame_.get());
        // A negative result ends the loop: it means either that more input is needed or that the
        // decoder is drained.
        if (got < 0) return;
        const auto count = static_cast<std::size_t>(frame_->nb_samples);
        const auto channels = static_cast<std::size_t>(frame_->ch_layout.nb_channels);
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const auto sample = [&](std::size_t i, std::size_t c) -> std::int16_t {
            const std::size_t plane = planar ? c : 0;
            // Planar data keeps one array per channel; interleaved data puts channel c of frame i
            // at i*channels + c, so stereo i=3, c=1 reads index 7.
            const std::size_t at = planar ? i : i * channels + c;
            if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP) {
                return toSample(reinterpret_cast<const float*>(frame_->extended_data[plane])[at]);
            }
            return reinterpret_cast<const std::int16_t*>(frame_->extended_data[plane])[at];
        };
        const bool known = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16 ||
                           format == AV_SAMPLE_FMT_S16P;
        if (!known) throw DecodeError("the " + what_ + " decoder gives an unexpected sample format");
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) out.push_back(sample(i, c));
        }
        // Unreferencing releases the frame's buffers before the next receive refills it.
        av_frame_unref(frame_.get());
    }
}

}  // namespace lumigrab::codecs
