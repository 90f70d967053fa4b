/*
 * Decodes SWF ADPCM sound. A block starts with a 2-bit code size, then holds packets; each packet
 * opens with a 16-bit sample and a 6-bit step index per channel, followed by up to 4095
 * interleaved codes per channel. BitReader hands out bits high bit first across byte boundaries.
 * Each Channel carries the running sample and step index from one code to the next, and
 * decodeSwfAdpcm resets that state at every packet header. Output stops at the requested frame
 * count, or when the bits for a whole packet header or a whole frame of codes no longer remain.
 */
#include "swf_adpcm.h"

#include <algorithm>
#include <array>

namespace lumigrab::cli {
namespace {

// Step sizes indexed by a channel's step index, 0 to 88. decode and the packet header both keep
// the index inside this range.
constexpr std::array<int, 89> kStepSizes{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes by code magnitude, for code sizes 2 to 5.
constexpr std::array<std::array<int, 16>, 4> kIndexChanges{{
    {-1, 2},
    {-1, -1, 2, 4},
    {-1, -1, -1, -1, 2, 4, 6, 8},
    {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16},
}};

// Reads bit fields high bit first. bits() does not check bounds itself, so callers check
// remaining() before reading.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

    // Bits left unread, including the padding bits of the last byte.
    std::size_t remaining() const { return data_.size() * 8 - pos_; }

    std::uint32_t bits(unsigned count)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i, ++pos_) {
            // Takes bit 7 - pos % 8 of the current byte, so the first bit of the stream is the
            // high bit of byte 0.
            v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

struct Channel {
    int sample = 0;
    int index = 0;

    // code holds `bits` bits: the top bit is the sign, the rest the magnitude. Each set magnitude
    // bit adds the step shifted down by its position, and a final shifted step is always added.
    // Example with 4-bit codes, step 16 and code 0b0101: mask 4 adds 16, mask 2 adds nothing, mask
    // 1 adds 4, then 2 more, so 22 is added to the sample.
    void decode(std::uint32_t code, unsigned bits)
    {
        const std::uint32_t sign = 1u << (bits - 1);
        int step = kStepSizes[static_cast<std::size_t>(index)];
        int delta = 0;
        for (std::uint32_t mask = sign >> 1; mask != 0; mask >>= 1, step >>= 1) {
            if (code & mask) delta += step;
        }
        delta += step;
        // The sample is clamped to the int16 range and the index to 0..88, so long runs of large
        // codes saturate. The index change comes from this code size's row, picked by the
        // magnitude bits.
        sample = std::clamp(code & sign ? sample - delta : sample + delta, -32768, 32767);
        index = std::clamp(index + kIndexChanges[bits - 2][code & (sign - 1)], 0, 88);
    }
};

}  // namespace

std::vector<std::int16_t> decodeSwfAdpcm(std::span<const std::uint8_t> data, bool stereo, std::size_t frames)
{
    std::vector<std::int16_t> out;
    BitReader in(data);
    // Fewer than 2 bits cannot hold the code size, so the result is empty.
    if (in.remaining() < 2) return out;
    // The field's values 0 to 3 give code sizes 2 to 5.
    const unsigned bits = in.bits(2) + 2;
    const std::size_t channels = stereo ? 2 : 1;
    std::array<Channel, 2> state{};

    const std::size_t wanted = frames * channels;
    // A packet starts only when every channel's 16-bit sample and 6-bit index fit, which is 22
    // bits per channel.
    while (out.size() < wanted && in.remaining() >= 22 * channels) {
        for (std::size_t c = 0; c < channels; ++c) {
            // The 16-bit field is taken as a signed sample. The 6-bit index can reach 63, so it is
            // capped at 88 before it indexes the step table.
            state[c].sample = static_cast<std::int16_t>(in.bits(16));
            state[c].index = static_cast<int>(in.bits(6));
            state[c].index = std::min(state[c].index, 88);
            // The packet's initial sample is itself an output frame, so the codes fill at most
            // 4095 more.
            out.push_back(static_cast<std::int16_t>(state[c].sample));
        }
        // A frame of codes for every channel must remain. i counts frames within the packet, so
        // the next packet header is read after 4095 of them.
        for (int i = 1; i < 4096 && out.size() < wanted && in.remaining() >= bits * channels; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                state[c].decode(in.bits(bits), bits);
                out.push_back(static_cast<std::int16_t>(state[c].sample));
            }
        }
    }
    return out;
}

}  // namespace lumigrab::cli
