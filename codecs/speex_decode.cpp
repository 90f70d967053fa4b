/*
 * Decodes a list of Speex blocks in wideband mode to 16-bit mono samples through one libspeex
 * decoder, so its state carries from block to block. Each block is loaded into a single SpeexBits
 * buffer and decoded frame by frame until its bits run out.
 */
#include "speex_decode.h"

#include <speex/speex.h>

#include <memory>
#include <stdexcept>

namespace lumigrab::codecs {
namespace {

struct DecoderDestroy {
    void operator()(void* state) const { speex_decoder_destroy(state); }
};

// SpeexBits is a plain struct that libspeex fills and frees.
class Bits {
public:
    Bits() { speex_bits_init(&bits_); }
    ~Bits() { speex_bits_destroy(&bits_); }
    Bits(const Bits&) = delete;
    Bits& operator=(const Bits&) = delete;
    SpeexBits* get() { return &bits_; }

private:
    SpeexBits bits_{};
};

}  // namespace

std::vector<std::int16_t> decodeSwfSpeex(const std::vector<std::vector<std::uint8_t>>& blocks)
{
    const std::unique_ptr<void, DecoderDestroy> state(speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB)));
    if (!state) throw std::runtime_error("the Speex decoder cannot start");
    int frameSize = 0;
    // Frame size is the sample count each decoded frame appends; a failed query leaves it at 0,
    // which throws below.
    speex_decoder_ctl(state.get(), SPEEX_GET_FRAME_SIZE, &frameSize);
    if (frameSize <= 0) throw std::runtime_error("the Speex decoder cannot start");

    std::vector<std::int16_t> out;
    std::vector<spx_int16_t> frame(static_cast<std::size_t>(frameSize));
    Bits bits;
    for (const auto& block : blocks) {
        if (block.empty()) continue;
        // Each block replaces what the bits buffer held, so bits left over from the previous block
        // are not decoded.
        speex_bits_read_from(bits.get(), reinterpret_cast<const char*>(block.data()), static_cast<int>(block.size()));
        // Every frame takes bits, so a block holds fewer frames than it has bits.
        for (std::size_t n = 0; n < block.size() * 8 && speex_bits_remaining(bits.get()) > 0; ++n) {
            const int rc = speex_decode_int(state.get(), bits.get(), frame.data());
            // -1 marks the end of the stream; other nonzero codes mean damaged data.
            if (rc == -1) break;
            if (rc != 0) throw std::runtime_error("damaged Speex data");
            out.insert(out.end(), frame.begin(), frame.end());
        }
    }
    return out;
}

}  // namespace lumigrab::codecs
