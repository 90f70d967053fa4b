/*
 * Turns stored movie sound into 16-bit interleaved samples and converts them to the mix format.
 * SoundDecoder picks a path from the codec byte at construction: uncompressed data is converted
 * here, Speex goes through libspeex, and ADPCM, MP3 and Nellymoser go through libavcodec. Backend
 * holds the state kept between blocks. Resampler wraps libswresample, and decodeForMixing chains
 * decoder, trimming and resampler for a whole sound.
 */
#include "sound_decode.h"

#include "av_audio.h"
#include "decode_error.h"

#include <speex/speex.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace lumigrab::codecs {
namespace {

constexpr std::uint8_t kAdpcm = 1;
constexpr std::uint8_t kMp3 = 2;
constexpr std::uint8_t kSpeex = 11;
constexpr std::size_t kNellymoserBlock = 64;

bool uncompressed(std::uint8_t codec) { return codec == 0 || codec == 3; }
bool nellymoser(std::uint8_t codec) { return codec >= 4 && codec <= 6; }

// Uncompressed and Speex map to AV_CODEC_ID_NONE because they are decoded without libavcodec.
AVCodecID avCodec(std::uint8_t codec)
{
    if (codec == kAdpcm) return AV_CODEC_ID_ADPCM_SWF;
    if (codec == kMp3) return AV_CODEC_ID_MP3;
    if (nellymoser(codec)) return AV_CODEC_ID_NELLYMOSER;
    return AV_CODEC_ID_NONE;
}

std::string codecName(std::uint8_t codec)
{
    if (codec == kAdpcm) return "ADPCM";
    if (codec == kMp3) return "MP3";
    if (nellymoser(codec)) return "Nellymoser";
    if (codec == kSpeex) return "Speex";
    return "codec " + std::to_string(codec);
}

struct SpeexDestroy {
    void operator()(void* state) const { speex_decoder_destroy(state); }
};

// SpeexBits is a plain struct that libspeex fills and frees.
class SpeexBitsOwner {
public:
    SpeexBitsOwner() { speex_bits_init(&bits_); }
    ~SpeexBitsOwner() { speex_bits_destroy(&bits_); }
    SpeexBitsOwner(const SpeexBitsOwner&) = delete;
    SpeexBitsOwner& operator=(const SpeexBitsOwner&) = delete;
    SpeexBits* get() { return &bits_; }

private:
    SpeexBits bits_{};
};

}  // namespace

struct SoundDecoder::Backend {
    StoredSoundFormat format;
    int rate = 0;
    int channels = 1;
    std::optional<AvAudioDecoder> av;
    std::vector<std::uint8_t> pending;  // Nellymoser bytes short of a whole block
    std::unique_ptr<void, SpeexDestroy> speex;
    SpeexBitsOwner speexBits;
    std::vector<spx_int16_t> speexFrame;

    // Keeps only whole sample frames: a 5-byte stereo 16-bit block gives one frame of two samples
    // and drops the last byte. Sixteen-bit samples are little-endian; 8-bit ones are unsigned and
    // shifted to signed, so 0, 128 and 255 become -32768, 0 and 32512.
    void decodePcm(std::span<const std::uint8_t> block, std::vector<std::int16_t>& out) const
    {
        const std::size_t width = format.sixteenBit ? 2 : 1;
        const std::size_t frame = width * static_cast<std::size_t>(channels);
        const std::size_t whole = block.size() - block.size() % frame;
        for (std::size_t i = 0; i < whole; i += width) {
            out.push_back(format.sixteenBit ? static_cast<std::int16_t>(block[i] | block[i + 1] << 8)
                                            : static_cast<std::int16_t>((block[i] - 128) * 256));
        }
    }

    void decodeSpeex(std::span<const std::uint8_t> block, std::vector<std::int16_t>& out)
    {
        // speex_bits_read_from takes an int length, so larger blocks are skipped along with empty
        // ones.
        if (block.empty() || block.size() > INT_MAX) return;
        speex_bits_read_from(speexBits.get(), reinterpret_cast<const char*>(block.data()), static_cast<int>(block.size()));
        // Every frame takes bits, so a block holds fewer frames than it has bits.
        for (std::size_t n = 0; n < block.size() * 8 && speex_bits_remaining(speexBits.get()) > 0; ++n) {
            const int rc = speex_decode_int(speex.get(), speexBits.get(), speexFrame.data());
            // libspeex returns -1 at the end of the stream and other nonzero values for a damaged
            // one.
            if (rc == -1) break;
            if (rc != 0) throw DecodeError("damaged Speex data");
            out.insert(out.end(), speexFrame.begin(), speexFrame.end());
        }
    }
};

bool canDecode(std::uint8_t codec)
{
    // Uncompressed and Speex need no libavcodec, so they are always available; the rest depend on
    // libavcodec finding a decoder.
    if (uncompressed(codec) || codec == kSpeex) return true;
    const AVCodecID id = avCodec(codec);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

SoundDecoder::SoundDecoder(const StoredSoundFormat& format) : backend_(std::make_unique<Backend>())
{
    Backend& b = *backend_;
    b.format = format;
    b.rate = static_cast<int>(format.rate);
    b.channels = format.stereo ? 2 : 1;
    if (uncompressed(format.codec)) return;
    if (format.codec == kSpeex) {
        // Speex is decoded in wideband mode at 16 kHz mono, whatever the format's rate and stereo
        // flag say.
        b.rate = 16000;
        b.channels = 1;
        b.speex.reset(speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB)));
        int frameSize = 0;
        if (b.speex) speex_decoder_ctl(b.speex.get(), SPEEX_GET_FRAME_SIZE, &frameSize);
        if (frameSize <= 0) throw DecodeError("the Speex decoder cannot start");
        b.speexFrame.resize(static_cast<std::size_t>(frameSize));
        return;
    }
    if (nellymoser(format.codec)) {
        // Codec 4 gives 16000 Hz, codec 5 gives 8000 Hz, and codec 6 keeps the format's rate.
        b.rate = format.codec == 4 ? 16000 : format.codec == 5 ? 8000 : b.rate;
        b.channels = 1;
    }
    const AVCodec* codec = avCodec(format.codec) == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(avCodec(format.codec));
    if (codec == nullptr) throw DecodeError(codecName(format.codec) + " sound data has no decoder here");
    b.av.emplace(*codec, b.rate, b.channels, codecName(format.codec), format.codec == kMp3);
}

SoundDecoder::~SoundDecoder() = default;

int SoundDecoder::rate() const { return backend_->rate; }
int SoundDecoder::channels() const { return backend_->channels; }

void SoundDecoder::decode(std::span<const std::uint8_t> block, std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    Backend& b = *backend_;
    if (uncompressed(b.format.codec)) {
        b.decodePcm(block, out);
    } else if (b.format.codec == kSpeex) {
        b.decodeSpeex(block, out);
    } else if (nellymoser(b.format.codec)) {
        // Bytes are collected across calls so blocks are cut on 64-byte bounds. With 100-byte
        // blocks, the first call decodes 64 bytes and keeps 36; the second holds 136, decodes 128
        // and keeps 8.
        b.pending.insert(b.pending.end(), block.begin(), block.end());
        std::size_t at = 0;
        for (; at + kNellymoserBlock <= b.pending.size(); at += kNellymoserBlock) {
            b.av->decode(std::span(b.pending).subspan(at, kNellymoserBlock), out);
        }
        b.pending.erase(b.pending.begin(), b.pending.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (b.format.codec == kAdpcm && maxFrames > 0) {
        std::vector<std::int16_t> samples;
        b.av->decode(block, samples);
        samples.resize(std::min(samples.size(), maxFrames * static_cast<std::size_t>(b.channels)));
        out.insert(out.end(), samples.begin(), samples.end());
    } else {
        b.av->decode(block, out);
    }
}

void SoundDecoder::flush(std::vector<std::int16_t>& out)
{
    // Only the libavcodec decoders hold samples back; bytes still waiting in the Nellymoser buffer
    // are not decoded here.
    if (backend_->av) backend_->av->flush(out);
}

struct Resampler::State {
    SwrContext* swr = nullptr;
    ~State() { swr_free(&swr); }
};

Resampler::Resampler(int inRate, int inChannels, int outRate, int outChannels)
    : state_(std::make_unique<State>()), inChannels_(inChannels), outChannels_(outChannels)
{
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, inChannels);
    // Mono goes to both sides at its full level (libswresample would lower it by 3 dB):
    // converted as mono and doubled here.
    av_channel_layout_default(&out, inChannels == 1 ? 1 : outChannels);
    const int made = swr_alloc_set_opts2(&state_->swr, &out, AV_SAMPLE_FMT_S16, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    if (made < 0 || swr_init(state_->swr) < 0) {
        throw DecodeError("cannot resample " + std::to_string(inRate) + " Hz sound to " + std::to_string(outRate) + " Hz");
    }
}

Resampler::~Resampler() = default;

void Resampler::convert(std::span<const std::int16_t> in, std::vector<std::int16_t>& out)
{
    // Counts whole input frames, capped at INT_MAX / 8 since libswresample counts in int.
    const auto frames = static_cast<int>(std::min<std::size_t>(in.size() / static_cast<std::size_t>(inChannels_), INT_MAX / 8));
    // Upper bound on the frames this call can give, including what libswresample still buffers.
    const int room = swr_get_out_samples(state_->swr, frames);
    if (room <= 0) return;
    // Channels libswresample actually writes: one for mono input, which is doubled below.
    const std::size_t converted = inChannels_ == 1 ? 1 : static_cast<std::size_t>(outChannels_);
    const std::size_t at = out.size();
    // Sized for the full output channel count so mono frames can be spread in place.
    out.resize(at + static_cast<std::size_t>(room) * static_cast<std::size_t>(outChannels_));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    // A null input drains the buffered samples, which is how flush works; an error counts as zero
    // frames.
    const auto made = static_cast<std::size_t>(std::max(swr_convert(state_->swr, &dst, room, frames > 0 ? &src : nullptr, frames), 0));
    if (converted != static_cast<std::size_t>(outChannels_)) {
        // Spread the mono frames out from the back so that none is overwritten before it is read.
        for (std::size_t i = made; i-- > 0;) {
            const std::int16_t v = out[at + i];
            for (std::size_t c = 0; c < static_cast<std::size_t>(outChannels_); ++c) {
                out[at + i * static_cast<std::size_t>(outChannels_) + c] = v;
            }
        }
    }
    out.resize(at + made * static_cast<std::size_t>(outChannels_));
}

void Resampler::flush(std::vector<std::int16_t>& out) { convert({}, out); }

std::vector<std::int16_t> decodeForMixing(const StoredSoundFormat& format, std::span<const std::uint8_t> data,
                                          std::size_t sampleFrames, std::size_t leadingFrames)
{
    SoundDecoder decoder(format);
    std::vector<std::int16_t> decoded;
    // sampleFrames serves as the ADPCM cut; the other codecs ignore it.
    decoder.decode(data, decoded, sampleFrames);
    decoder.flush(decoded);
    const auto channels = static_cast<std::size_t>(decoder.channels());
    // No more than the tag's count, where it counts at the decoded rate: the mixer budgets its
    // memory by it.
    if (sampleFrames > 0 && decoder.rate() == static_cast<int>(format.rate)) decoded.resize(std::min(decoded.size(), (sampleFrames + leadingFrames) * channels));
    decoded.erase(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(std::min(decoded.size(), leadingFrames * channels)));
    std::vector<std::int16_t> mixed;
    // Already at the mix rate and channel count, so the samples are returned without resampling.
    if (decoder.rate() == kMixRate && decoder.channels() == kMixChannels) return decoded;
    Resampler resampler(decoder.rate(), decoder.channels());
    // Reserve estimate: one second of 22050 Hz mono gives 22050 x 2 x 44100 / 22050 + 64 = 88264
    // samples.
    mixed.reserve(decoded.size() / channels * kMixChannels * kMixRate / static_cast<std::size_t>(decoder.rate()) + 64);
    resampler.convert(decoded, mixed);
    resampler.flush(mixed);
    return mixed;
}

}  // namespace lumigrab::codecs
