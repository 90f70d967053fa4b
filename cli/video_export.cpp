/*
 * Encodes one movie into an MP4, WebM, GIF or APNG file with libavformat. exportVideo picks the
 * encoders and muxer and sends libavformat's output through writeToFile and seekInFile into an
 * OutputFile. It then plays the movie tick by tick with a FrameRenderer: each picture goes to a
 * VideoTrack and, when the movie has sound, each tick's mix goes to an AudioTrack. Both tracks
 * wrap an Encoder that shares the format context and writes interleaved packets. For GIF, a
 * MoviePalette first plays the movie separately to choose one palette for all pictures.
 */
#include "video_export.h"

#include "codecs/av_owners.h"
#include "codecs/sound_decode.h"
#include "fileio/output_file.h"
#include "player/playback.h"
#include "player/sound/sound_mixer.h"
#include "render/frame_renderer.h"
#include "swf/movie_data.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <libimagequant.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace lumigrab::cli {
namespace {

using codecs::AvDestroy;

// For an AVIOContext the data buffer is freed through p->buffer first, because avio_context_free
// leaves it and libavformat may have replaced the buffer it was given.
struct Destroy {
    void operator()(AVFormatContext* p) const { avformat_free_context(p); }
    void operator()(AVIOContext* p) const {
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
    void operator()(SwsContext* p) const { sws_freeContext(p); }
    void operator()(SwrContext* p) const { swr_free(&p); }
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};

// Turns a libimagequant destroy function into a unique_ptr deleter.
template <auto Free>
struct LiqFree {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqFree<liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqFree<liq_image_destroy>>;
using LiqHistogram = std::unique_ptr<liq_histogram, LiqFree<liq_histogram_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqFree<liq_result_destroy>>;

// Bytes buffered by the AVIOContext between libavformat and the file.
constexpr int kIoBuffer = 1 << 16;
// Pictures a GIF's one palette is chosen from, spread over the movie.
constexpr int kPaletteSamples = 16;

// The renderer's opaque pixels as the RGBA bytes the quantiser reads.
std::vector<std::uint8_t> rgbaOf(const codecs::Image& image) {
    // Alpha is always written as 255 and the pixel's top byte is ignored, since only the GIF path
    // calls this, and it draws without a transparent background.
    std::vector<std::uint8_t> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (const std::uint32_t p : image.pixels) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p), 255});
    }
    return rgba;
}

// One palette for the whole movie, so that colours hold still from picture to picture.
class MoviePalette {
public:
    // Plays the movie with its own renderer from firstFrame, so a GIF export plays it twice; the
    // renderer only steps forward, since the sampled ticks never decrease.
    MoviePalette(std::shared_ptr<const swf::Movie> movie, player::Timing timing, int firstFrame, int width, int height,
                 int pictures, const std::function<long long(int)>& tickOf)
        : attr_(liq_attr_create()), width_(width), height_(height) {
        const LiqHistogram histogram(liq_histogram_create(attr_.get()));
        if (!attr_ || !histogram) throw std::bad_alloc();
        render::FrameRenderer renderer(std::move(movie), timing);
        renderer.seek(firstFrame);
        long long tick = 0;
        const int samples = std::min(pictures, kPaletteSamples);
        for (int k = 0; k < samples; ++k) {
            // Spreads the samples evenly over the picture indices: for 100 pictures, k×99/15 gives
            // 0, 6, 13, ... 99; a single sample takes picture 0 and avoids dividing by zero.
            const long long wanted = tickOf(samples == 1 ? 0 : k * (pictures - 1) / (samples - 1));
            for (; tick < wanted; ++tick) renderer.advance();
            auto rgba = rgbaOf(renderer.draw(width, height));
            const LiqImage image(liq_image_create_rgba(attr_.get(), rgba.data(), width, height, 0));
            if (!image || liq_histogram_add_image(histogram.get(), attr_.get(), image.get()) != LIQ_OK) {
                throw std::runtime_error("no palette for the GIF");
            }
        }
        liq_result* made = nullptr;
        if (liq_histogram_quantize(histogram.get(), attr_.get(), &made) != LIQ_OK) throw std::runtime_error("no palette for the GIF");
        // Ownership passes to result_ before anything else can throw.
        result_.reset(made);
        // Dithering is set on the result, so it applies to every later remap.
        liq_set_dithering_level(made, 1.0f);
    }

    // `image` in the palette's colours: indices into data[0], the palette into data[1].
    void remap(const codecs::Image& image, AVFrame& f) {
        auto rgba = rgbaOf(image);
        const LiqImage liqImage(liq_image_create_rgba(attr_.get(), rgba.data(), width_, height_, 0));
        // The quantiser writes tightly packed rows, which are copied one by one because the
        // frame's linesize may be wider than width_.
        indices_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        if (!liqImage || liq_write_remapped_image(result_.get(), liqImage.get(), indices_.data(), indices_.size()) != LIQ_OK) {
            throw std::runtime_error("cannot map a picture to the GIF's palette");
        }
        for (int y = 0; y < height_; ++y) {
            std::copy_n(indices_.data() + static_cast<std::ptrdiff_t>(y) * width_, width_, f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0]);
        }
        const liq_palette* palette = liq_get_palette(result_.get());
        auto* colours = reinterpret_cast<std::uint32_t*>(f.data[1]);
        // PAL8 keeps 256 32-bit entries in data[1]; unused entries become opaque black, and every
        // entry is opaque.
        std::fill_n(colours, 256, 0xff000000u);
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            colours[i] = 0xff000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
        }
    }

private:
    LiqAttr attr_;
    LiqResult result_;
    int width_;
    int height_;
    std::vector<std::uint8_t> indices_;
};

std::string avError(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

void check(int code, const std::string& what) {
    // Negative codes are libav errors; zero and positive results pass.
    if (code < 0) throw std::runtime_error(what + ": " + avError(code));
}

// libavformat writes and seeks (MP4 goes back to its header) in the file OutputFile prepared.
int writeToFile(void* opaque, std::uint8_t* data, int size) {
    // A short write is reported as a negative EIO, which is how libavformat expects a write
    // failure.
    return std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(opaque)) == static_cast<std::size_t>(size)
               ? size
               : AVERROR(EIO);
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(opaque);
    // AVSEEK_SIZE asks for the file's size; the stream is flushed first so that buffered bytes are
    // counted.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        std::fflush(file);
        return fstat(fileno(file), &st) == 0 ? st.st_size : AVERROR(EIO);
    }
    // The AVSEEK_FORCE bit is stripped so that only SEEK_SET, SEEK_CUR or SEEK_END reaches fseeko;
    // the new position is returned.
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(EIO);
    return ftello(file);
}

// Decides whether an audio stream is made at all: true for a sound stream head on the main
// timeline or on any sprite, or for any sound character, whether or not it is ever played.
bool hasSound(const swf::Movie& movie) {
    if (movie.timeline.streamHead) return true;
    return std::any_of(movie.characters.begin(), movie.characters.end(), [](const auto& entry) {
        const auto* sprite = std::get_if<swf::Sprite>(&entry.second);
        return std::holds_alternative<swf::Sound>(entry.second) || (sprite != nullptr && sprite->timeline.streamHead);
    });
}

// The first encoder this libavcodec build offers, in the order of preference given, or null when
// there is none.
const AVCodec* firstEncoder(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    }
    return nullptr;
}

class Encoder {
public:
    // Adds one stream to the format context for each encoder; the context is held by reference and
    // must outlive the encoder.
    Encoder(AVFormatContext& format, const AVCodec& codec) : format_(format), context_(avcodec_alloc_context3(&codec)) {
        stream_ = avformat_new_stream(&format, nullptr);
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!context_ || stream_ == nullptr || !packet_ || !frame_) throw std::bad_alloc();
        // Containers with this flag, such as MP4, want codec headers in the stream's extradata
        // rather than in the packets.
        if ((format.oformat->flags & AVFMT_GLOBALHEADER) != 0) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    AVCodecContext& context() { return *context_; }
    AVFrame& frame() { return *frame_; }

    // Call after the codec context is configured and before avformat_write_header, which may still
    // change the stream's time base.
    void open(AVDictionary** options) {
        check(avcodec_open2(context_.get(), context_->codec, options), std::string("the ") + context_->codec->name + " encoder cannot start");
        check(avcodec_parameters_from_context(stream_->codecpar, context_.get()), "the video's stream");
        stream_->time_base = context_->time_base;
    }

    // Encodes `frame` (null: what the encoder holds back) and writes the packets it gives.
    void send(const AVFrame* frame) {
        // A null frame puts the encoder into draining, after which the loop runs until
        // AVERROR_EOF.
        check(avcodec_send_frame(context_.get(), frame), std::string("the ") + context_->codec->name + " encoder");
        for (;;) {
            const int got = avcodec_receive_packet(context_.get(), packet_.get());
            // EAGAIN means the encoder needs more input before it gives another packet.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got, std::string("the ") + context_->codec->name + " encoder");
            // Pictures last one tick of the time base; containers count the last one in.
            if (packet_->duration == 0 && context_->codec_type == AVMEDIA_TYPE_VIDEO) packet_->duration = 1;
            // The stream's time base is read here, after the header has fixed it.
            av_packet_rescale_ts(packet_.get(), context_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            check(av_interleaved_write_frame(&format_, packet_.get()), "writing the video");
        }
    }

private:
    AVFormatContext& format_;
    std::unique_ptr<AVCodecContext, AvDestroy> context_;
    std::unique_ptr<AVPacket, AvDestroy> packet_;
    std::unique_ptr<AVFrame, AvDestroy> frame_;
    AVStream* stream_ = nullptr;
};

// The mixer's 44.1 kHz stereo samples into encoder frames of the rate and format it takes.
class AudioTrack {
public:
    // The encoder is opened before the resampler and FIFO are built, because its frame size is
    // known only after opening.
    AudioTrack(AVFormatContext& format, const AVCodec& codec, int quality) : encoder_(format, codec) {
        AVCodecContext& c = encoder_.context();
        // Takes the first sample format the encoder lists, or planar float when it lists none.
        c.sample_fmt = codec.sample_fmts != nullptr ? codec.sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        c.sample_rate = codecs::kMixRate;
        if (codec.supported_samplerates != nullptr) {
            c.sample_rate = codec.supported_samplerates[0];
            // Prefers the mixer's own rate, then 48000, then the first rate listed; a 48000 seen
            // earlier is still replaced by a later match of the mixer's rate.
            for (const int* r = codec.supported_samplerates; *r != 0; ++r) {
                if (*r == codecs::kMixRate || (*r == 48000 && c.sample_rate != codecs::kMixRate)) c.sample_rate = *r;
            }
        }
        av_channel_layout_default(&c.ch_layout, codecs::kMixChannels);
        // Quality 80 and above gives 192 kb/s, 40 to 79 gives 128 kb/s and below 40 gives 96 kb/s.
        c.bit_rate = quality >= 80 ? 192000 : quality >= 40 ? 128000 : 96000;
        c.time_base = AVRational{1, c.sample_rate};
        encoder_.open(nullptr);
        // Encoders that accept any frame length report 0, and 960 samples are used for them.
        frameSize_ = c.frame_size > 0 ? c.frame_size : 960;

        AVChannelLayout in{};
        av_channel_layout_default(&in, codecs::kMixChannels);
        SwrContext* swr = nullptr;
        check(swr_alloc_set_opts2(&swr, &c.ch_layout, c.sample_fmt, c.sample_rate, &in, AV_SAMPLE_FMT_S16, codecs::kMixRate, 0, nullptr),
              "the sound's resampler");
        resampler_.reset(swr);
        check(swr_init(swr), "the sound's resampler");
        // The FIFO starts with room for four frames and grows when a write needs more.
        fifo_.reset(av_audio_fifo_alloc(c.sample_fmt, c.ch_layout.nb_channels, frameSize_ * 4));
        if (!fifo_) throw std::bad_alloc();
    }

    void add(const std::vector<std::int16_t>& samples) {
        // Samples come interleaved as 16-bit values, so one frame holds one sample per channel.
        const auto frames = static_cast<int>(samples.size() / codecs::kMixChannels);
        const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
        convert(frames > 0 ? &in : nullptr, frames);
        while (av_audio_fifo_size(fifo_.get()) >= frameSize_) encodeFrame(frameSize_);
    }

    void finish() {
        // Null input drains what the resampler holds back; the rest of the FIFO then goes out as a
        // last frame that may be shorter, and the encoder itself is flushed after that.
        convert(nullptr, 0);
        while (av_audio_fifo_size(fifo_.get()) > 0) encodeFrame(std::min(frameSize_, av_audio_fifo_size(fifo_.get())));
        encoder_.send(nullptr);
    }

    std::string codecName() { return encoder_.context().codec->name; }

private:
    void convert(const std::uint8_t** in, int frames) {
        AVCodecContext& c = encoder_.context();
        // An upper bound on the output for this many input frames, buffered ones included; zero
        // means there is nothing to convert.
        const int room = swr_get_out_samples(resampler_.get(), frames);
        if (room <= 0) return;
        std::uint8_t** planes = nullptr;
        check(av_samples_alloc_array_and_samples(&planes, nullptr, c.ch_layout.nb_channels, room, c.sample_fmt, 0), "sound buffer");
        const int made = swr_convert(resampler_.get(), planes, room, in, frames);
        const int written = made > 0 ? av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), made) : 0;
        // The buffer is freed before the checks below so that a failure does not leak it.
        av_freep(&planes[0]);
        av_freep(&planes);
        check(made, "resampling the sound");
        check(written, "sound buffer");
    }

    void encodeFrame(int frames) {
        AVCodecContext& c = encoder_.context();
        AVFrame& f = encoder_.frame();
        // The frame is unreferenced and given a fresh buffer each time, since the encoder may
        // still hold the previous one.
        av_frame_unref(&f);
        f.nb_samples = frames;
        f.format = c.sample_fmt;
        f.sample_rate = c.sample_rate;
        check(av_channel_layout_copy(&f.ch_layout, &c.ch_layout), "sound frame");
        check(av_frame_get_buffer(&f, 0), "sound frame");
        check(av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f.data), frames), "sound buffer");
        // Timestamps count samples, matching the 1/sample_rate time base.
        f.pts = pts_;
        pts_ += frames;
        encoder_.send(&f);
    }

    Encoder encoder_;
    std::unique_ptr<SwrContext, Destroy> resampler_;
    std::unique_ptr<AVAudioFifo, Destroy> fifo_;
    int frameSize_ = 1024;
    std::int64_t pts_ = 0;
};

class VideoTrack {
public:
    VideoTrack(AVFormatContext& format, const AVCodec& codec, const VideoSettings& s, AVRational fps, AVPixelFormat pixels,
               std::unique_ptr<MoviePalette> palette)
        : encoder_(format, codec), palette_(std::move(palette)), transparent_(s.transparent) {
        AVCodecContext& c = encoder_.context();
        c.width = s.width;
        c.height = s.height;
        c.pix_fmt = pixels;
        // The time base is one picture, so pts counts pictures and a packet lasts one unit of it.
        c.time_base = av_inv_q(fps);
        c.framerate = fps;
        // A keyframe every two seconds: 25 fps gives 50.
        c.gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(fps) * 2)));
        AVDictionary* options = nullptr;
        const std::string name = codec.name;
        if (name == "libx264") {
            av_dict_set(&options, "preset", "veryfast", 0);
            // Maps quality to CRF: 75 gives 51 - 24.75, rounded to 26, and 100 gives 18.
            av_dict_set_int(&options, "crf", std::lround(51 - s.quality * 0.33), 0);
        } else if (name == "libvpx-vp9" || name == "libvpx") {
            // A bit rate of zero together with a CRF makes libvpx encode at constant quality.
            c.bit_rate = 0;
            // Quality 75 gives 63 - 33.75, rounded to 29.
            av_dict_set_int(&options, "crf", std::lround(63 - s.quality * 0.45), 0);
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set_int(&options, "cpu-used", 8, 0);
            av_dict_set_int(&options, "row-mt", 1, 0);
        } else if (name == "mpeg4") {
            c.flags |= AV_CODEC_FLAG_QSCALE;
            // Fixed quantiser: quality 75 gives 31 - 22.5, truncated to 8 and kept within 2 to 31.
            c.global_quality = FF_QP2LAMBDA * std::clamp(static_cast<int>(31 - s.quality * 0.3), 2, 31);
        }
        try {
            encoder_.open(&options);
        } catch (...) {
            av_dict_free(&options);
            throw;
        }
        av_dict_free(&options);
        // GIF pictures go through the palette and need no scaler.
        if (palette_) return;
        // Same size in and out, so the scaler only converts pixel formats; the renderer's 32-bit
        // pixels, with red above green above blue, read as BGRA bytes on a little-endian machine.
        scaler_.reset(sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height, pixels, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_) throw std::runtime_error("no conversion of the pictures to " + std::string(av_get_pix_fmt_name(pixels)));
    }

    void add(const codecs::Image& image) {
        AVCodecContext& c = encoder_.context();
        AVFrame& f = encoder_.frame();
        av_frame_unref(&f);
        f.width = c.width;
        f.height = c.height;
        f.format = c.pix_fmt;
        check(av_frame_get_buffer(&f, 0), "picture frame");
        if (palette_) {
            palette_->remap(image, f);
        } else if (transparent_) {
            // The scaler is bypassed here because the renderer's pixels are premultiplied and APNG
            // needs them straight.
            straightRgba(image, f);
        } else {
            const auto* src = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
            const int stride = image.width * 4;
            sws_scale(scaler_.get(), &src, &stride, 0, image.height, f.data, f.linesize);
        }
        f.pts = pts_++;
        encoder_.send(&f);
    }

    void finish() { encoder_.send(nullptr); }
    std::string codecName() { return encoder_.context().codec->name; }

private:
    // The renderer's premultiplied pixels as the straight RGBA that APNG stores.
    static void straightRgba(const codecs::Image& image, AVFrame& f) {
        for (int y = 0; y < image.height; ++y) {
            std::uint8_t* row = f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0];
            for (int x = 0; x < image.width; ++x) {
                const std::uint32_t p = image.at(x, y);
                const std::uint32_t a = p >> 24;
                const auto straight = [a](std::uint32_t v) {
                    // Rounds to the nearest value and caps at 255: alpha 128 with value 64 gives
                    // (16320 + 64) / 128 = 128; zero alpha gives black.
                    return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
                };
                row[4 * x] = straight((p >> 16) & 0xff);
                row[4 * x + 1] = straight((p >> 8) & 0xff);
                row[4 * x + 2] = straight(p & 0xff);
                row[4 * x + 3] = static_cast<std::uint8_t>(a);
            }
        }
    }

    Encoder encoder_;
    std::unique_ptr<MoviePalette> palette_;  // GIF only
    std::unique_ptr<SwsContext, Destroy> scaler_;
    bool transparent_;
    std::int64_t pts_ = 0;
};

}  // namespace

std::optional<VideoContainer> videoContainerNamed(const std::string& extension) {
    std::string e = extension;
    // Case-insensitive, so "MP4" and "mp4" both match; used for --format names and file extensions
    // alike.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (e == "mp4") return VideoContainer::Mp4;
    if (e == "webm") return VideoContainer::Webm;
    if (e == "gif") return VideoContainer::Gif;
    if (e == "apng") return VideoContainer::Apng;
    return std::nullopt;
}

std::string videoExtension(VideoContainer container) {
    switch (container) {
    case VideoContainer::Webm:
        return "webm";
    case VideoContainer::Gif:
        return "gif";
    case VideoContainer::Apng:
        return "apng";
    // Mp4 comes here as well.
    default:
        return "mp4";
    }
}

VideoOutcome exportVideo(std::shared_ptr<const swf::Movie> movie, const std::filesystem::path& target,
                         const VideoSettings& s, const std::function<void(int, int)>& progress) {
    // A zero header rate is replaced by 12 so that the divisions below stay finite.
    const double movieRate = movie->header.frameRate > 0 ? movie->header.frameRate : 12.0;
    const double fps = s.fps.value_or(movieRate);
    // Ticks to play: a range gives last - first + 1, so --ticks 3-7 gives 5; a duration gives
    // ceil(S × rate), where the 1e-9 keeps 2 s at 24 fps at 48 despite rounding; otherwise the
    // rest of one pass from firstFrame; never fewer than 1.
    const long long ticks = s.lastFrame ? std::max(1LL, static_cast<long long>(*s.lastFrame) - s.firstFrame + 1)
                            : s.duration ? std::max(1LL, std::llround(std::ceil(*s.duration * movieRate - 1e-9)))
                                         : std::max(1LL, static_cast<long long>(swf::frameCount(*movie)) - s.firstFrame);
    // Pictures at the output rate over the same time: 48 ticks at 24 fps with --fps 30 give 60.
    const int pictures = static_cast<int>(std::max(1LL, std::llround(static_cast<double>(ticks) * fps / movieRate)));

    const char* muxer = s.container == VideoContainer::Mp4 ? "mp4" : s.container == VideoContainer::Webm ? "webm"
                      : s.container == VideoContainer::Gif ? "gif" : "apng";
    const AVCodec* videoCodec = nullptr;
    const AVCodec* audioCodec = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    switch (s.container) {
    case VideoContainer::Mp4:
        videoCodec = firstEncoder({"libx264", "h264", "libopenh264", "mpeg4"});
        audioCodec = firstEncoder({"aac", "libfdk_aac"});
        break;
    case VideoContainer::Webm:
        videoCodec = firstEncoder({"libvpx-vp9", "libvpx"});
        audioCodec = firstEncoder({"libopus", "opus"});
        break;
    case VideoContainer::Gif:
        videoCodec = firstEncoder({"gif"});
        pixels = AV_PIX_FMT_PAL8;
        break;
    case VideoContainer::Apng:
        videoCodec = firstEncoder({"apng"});
        pixels = s.transparent ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        break;
    }
    if (videoCodec == nullptr) throw std::runtime_error("this libavcodec has no video encoder for ." + videoExtension(s.container));
    // GIF and APNG get no audio encoder above, so they are always silent.
    const bool withSound = s.audio && audioCodec != nullptr && hasSound(*movie);

    fileio::OutputFile file(target, fileio::Naming::NamedByUser);
    std::FILE* stream = file.stream();
    AVFormatContext* made = nullptr;
    // The muxer is chosen by name, not by the target's extension.
    check(avformat_alloc_output_context2(&made, nullptr, muxer, nullptr), "the ." + videoExtension(s.container) + " writer");
    const std::unique_ptr<AVFormatContext, Destroy> format(made);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    if (buffer == nullptr) throw std::bad_alloc();
    // The write flag is set, and the FILE pointer reaches both callbacks as opaque.
    std::unique_ptr<AVIOContext, Destroy> io(avio_alloc_context(buffer, kIoBuffer, 1, stream, nullptr, writeToFile, seekInFile));
    if (!io) {
        // avio_alloc_context did not take the buffer, so it is freed here.
        av_free(buffer);
        throw std::bad_alloc();
    }
    // The format context does not free pb; io's deleter does, and io, declared after format, is
    // destroyed before it.
    format->pb = io.get();

    // The tick whose stage picture `i` shows.
    const auto tickOf = [&](int i) {
        // Maps a picture to the tick it shows, capped at the last tick: at 24 ticks and 30
        // pictures a second, pictures 0 to 5 show ticks 0, 0, 1, 2, 3, 4.
        return std::min(ticks - 1, static_cast<long long>(std::floor(i * movieRate / fps + 1e-9)));
    };
    std::unique_ptr<MoviePalette> palette;
    // Built before the video track, which takes ownership of it.
    if (s.container == VideoContainer::Gif) palette = std::make_unique<MoviePalette>(movie, s.timing, s.firstFrame, s.width, s.height, pictures, tickOf);
    VideoTrack video(*format, *videoCodec, s, av_d2q(fps, 100000), pixels, std::move(palette));
    std::optional<AudioTrack> audio;
    std::optional<player::SoundMixer> mixer;
    if (withSound) {
        // Every stream must exist before the header is written below.
        audio.emplace(*format, *audioCodec, s.quality);
        mixer.emplace(movie);
    }
    AVDictionary* muxerOptions = nullptr;
    // A loop value of 0 makes GIF and APNG repeat without end; the APNG muxer reads plays for the
    // same purpose.
    if (s.container == VideoContainer::Gif || s.container == VideoContainer::Apng) av_dict_set(&muxerOptions, "loop", "0", 0);
    if (s.container == VideoContainer::Apng) av_dict_set(&muxerOptions, "plays", "0", 0);
    // The dictionary is freed before the result is checked, so it does not leak on failure.
    const int header = avformat_write_header(format.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    check(header, "writing the video's header");

    render::FrameRenderer renderer(movie, s.timing);
    // The renderer starts at firstFrame, and tick counts from there.
    renderer.seek(s.firstFrame);
    // Only a transparent export overrides the background, with fully transparent black.
    const std::optional<swf::Rgba> background = s.transparent ? std::optional(swf::Rgba{0, 0, 0, 0}) : std::nullopt;
    long long tick = 0;
    std::vector<std::int16_t> samples;
    // The mixer learns which frames are showing before the first tick is mixed.
    if (mixer) mixer->showFrames(renderer.playback());
    // The sound of the tick shown, then on to the next one.
    const auto nextTick = [&] {
        if (mixer) {
            samples.clear();
            mixer->mixTick(samples);
            audio->add(samples);
        }
        // The sound of the last tick is still mixed, but the renderer never advances past it.
        if (++tick < ticks) {
            renderer.advance();
            if (mixer) mixer->showFrames(renderer.playback());
        }
    };
    // Several pictures may show one tick, or one picture may skip ticks whose sound is still mixed
    // on the way.
    for (int i = 0; i < pictures; ++i) {
        while (tick < tickOf(i)) nextTick();
        video.add(renderer.draw(s.width, s.height, background));
        if (progress) progress(i + 1, pictures);
    }
    while (tick < ticks) nextTick();
    // The remaining ticks are played first so that the sound covers every tick; then both encoders
    // are flushed before the trailer.
    video.finish();
    if (audio) audio->finish();
    check(av_write_trailer(format.get()), "writing the end of the video");
    // Write errors inside the AVIOContext show only in io->error, after a flush.
    avio_flush(io.get());
    if (io->error < 0) check(io->error, "writing the video");
    // Committing is the last step, reached only when every write above has succeeded.
    file.commit();
    // Reports the picture count, their length in seconds at the output rate and the encoders used;
    // the audio name is empty when there is no sound.
    return {pictures, pictures / fps, video.codecName(), audio ? audio->codecName() : std::string()};
}

}  // namespace lumigrab::cli
