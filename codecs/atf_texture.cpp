/*
 * Decodes the two block-compressed ATF kinds into RGBA. Bytes reads the header and the
 * length-prefixed sections, checking bounds before each read. decodeAtf walks faces and mip levels
 * in order and hands each 4x4 DXT1 or DXT5 block to decodeBlock, which writes it into the level's
 * buffer. Because every read goes through Bytes, data that ends early throws DecodeError instead
 * of reading past the span. Levels are stored face by face, each face with all its levels, which
 * is the order AtfTexture::level indexes.
 */
#include "atf_texture.h"

#include "decode_error.h"

#include <algorithm>
#include <array>
#include <string>

namespace lumigrab::codecs {

namespace {

// A cursor over a span that checks the bytes left before each read.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::uint8_t u8() {
        need(1);
        return b_[pos_++];
    }
    // Reads n bytes as one big-endian number; n is at most 4 here, so it fits.
    std::uint32_t be(int n) {
        need(static_cast<std::size_t>(n));
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | b_[pos_++];
        return v;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        need(n);
        const auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::size_t position() const { return pos_; }

private:
    // Compares n with the bytes left rather than computing pos_ + n, so a huge n cannot wrap past
    // the check; pos_ never passes the size.
    void need(std::size_t n) const {
        if (n > b_.size() - pos_) throw DecodeError("ATF texture: data ends early at byte " + std::to_string(pos_));
    }
    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
};

// Widens the 5- and 6-bit channels to 8 bits by repeating their top bits, so full scale stays
// full: red 31 becomes (31<<3)|(31>>2) = 255.
std::array<std::uint8_t, 4> rgb565(std::uint16_t c) {
    constexpr int kFiveBits = 0x1f;
    constexpr int kSixBits = 0x3f;
    const int r = (c >> 11) & kFiveBits, g = (c >> 5) & kSixBits, b = c & kFiveBits;
    return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
            static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// Integer blend from a toward b by num/den, rounding down: lerp(0, 255, 1, 3) = (0*2 + 255*1)/3 =
// 85.
std::uint8_t lerp(int a, int b, int num, int den) { return static_cast<std::uint8_t>((a * (den - num) + b * num) / den); }

// One 4x4 block: DXT5 has 8 bytes of alpha before the 8 of colour.
void decodeBlock(std::span<const std::uint8_t> block, bool alpha, AtfLevel& out, int bx, int by) {
    std::array<std::uint8_t, 16> alphas{};
    alphas.fill(255);
    std::span<const std::uint8_t> colour = block;
    if (alpha) {
        const int a0 = block[0], a1 = block[1];
        // With a0 > a1 there are six interpolated steps: a0=200, a1=100 gives table[2] =
        // (1200+100)/7 = 185. Otherwise there are four steps, with 0 and 255 fixed at indices 6
        // and 7.
        std::array<int, 8> table{a0, a1};
        for (int i = 2; i < 8; ++i) {
            if (a0 > a1) table[static_cast<std::size_t>(i)] = (a0 * (8 - i) + a1 * (i - 1)) / 7;
            else if (i < 6) table[static_cast<std::size_t>(i)] = (a0 * (6 - i) + a1 * (i - 1)) / 5;
            else table[static_cast<std::size_t>(i)] = i == 6 ? 0 : 255;
        }
        std::uint64_t bits = 0;
        // Sixteen 3-bit alpha indices fill 48 bits, read little-endian from bytes 2 to 7; pixel p
        // takes bits 3p to 3p+2.
        for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[static_cast<std::size_t>(2 + i)]) << (8 * i);
        for (int p = 0; p < 16; ++p) alphas[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(table[(bits >> (3 * p)) & 7]);
        colour = block.subspan(8);
    }
    const auto c0raw = static_cast<std::uint16_t>(colour[0] | (colour[1] << 8));
    const auto c1raw = static_cast<std::uint16_t>(colour[2] | (colour[3] << 8));
    const auto c0 = rgb565(c0raw), c1 = rgb565(c1raw);
    std::array<std::array<std::uint8_t, 4>, 4> table{c0, c1};
    // DXT5 colour always uses four colours. DXT1 does so only when c0 > c1; otherwise index 2 is
    // the midpoint and index 3 is transparent black.
    const bool four = alpha || c0raw > c1raw;
    for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        table[2][ku] = four ? lerp(c0[ku], c1[ku], 1, 3) : lerp(c0[ku], c1[ku], 1, 2);
        table[3][ku] = four ? lerp(c0[ku], c1[ku], 2, 3) : 0;
    }
    table[2][3] = 255;
    table[3][3] = four ? 255 : 0;
    const std::uint32_t indices = static_cast<std::uint32_t>(colour[4]) | (static_cast<std::uint32_t>(colour[5]) << 8) |
                                  (static_cast<std::uint32_t>(colour[6]) << 16) | (static_cast<std::uint32_t>(colour[7]) << 24);
    // Pixel p sits at column p & 3 and row p >> 2 of its block; its 2-bit colour index is at bits
    // 2p.
    for (int p = 0; p < 16; ++p) {
        const int x = bx * 4 + (p & 3), y = by * 4 + (p >> 2);
        // On a level narrower or shorter than 4 texels, the block covers pixels outside the level,
        // and those are dropped.
        if (x >= out.width || y >= out.height) continue;
        auto c = table[(indices >> (2 * p)) & 3];
        if (alpha) c[3] = alphas[static_cast<std::size_t>(p)];
        std::copy(c.begin(), c.end(), out.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * out.width + x) * 4);
    }
}

}  // namespace

AtfTexture decodeAtf(std::span<const std::uint8_t> bytes) {
    Bytes in(bytes);
    const auto sig = in.take(3);
    if (sig[0] != 'A' || sig[1] != 'T' || sig[2] != 'F') throw DecodeError("ATF texture: no ATF signature");
    int version = 0;
    std::size_t length = 0;
    const auto head = in.take(3);
    // A 0xff after the three header bytes marks the newer header: a version byte, then a 32-bit
    // big-endian length.
    if (in.u8() == 0xff) {
        version = in.u8();
        length = in.be(4);
    } else {
        length = (static_cast<std::size_t>(head[0]) << 16) | (head[1] << 8) | head[2];
        // The old header has no reserved bytes: step back to the format byte.
        in = Bytes(bytes);
        (void)in.take(6);
    }
    // The stated length must fit in the bytes that follow the header.
    if (length > bytes.size() - in.position()) throw DecodeError("ATF texture: its length passes the end of the data");
    const std::uint8_t format = in.u8();
    AtfTexture t;
    t.cube = (format & 0x80) != 0;
    const int kind = format & 0x7f;
    if (kind != 3 && kind != 5) {
        throw DecodeError("ATF texture: kind " + std::to_string(kind) + " is not one of the block-compressed kinds decoded here");
    }
    t.alpha = kind == 5;
    const int log2w = in.u8(), log2h = in.u8();
    // The cap of 12 keeps 1 << log2 well within int and each side at most 4096.
    if (log2w > 12 || log2h > 12) throw DecodeError("ATF texture: a side of more than 4096 texels");
    t.width = 1 << log2w;
    t.height = 1 << log2h;
    t.levels = in.u8();
    // A full mip chain halves the longer side down to 1: a 256x64 texture has log2 sides of 8 and
    // 6, so at most 9 levels.
    const int maxLevels = std::max(log2w, log2h) + 1;
    if (t.levels < 1 || t.levels > maxLevels) throw DecodeError("ATF texture: " + std::to_string(t.levels) + " mip levels");
    // Each level carries the blocks of several chips; those of desktop graphics come first.
    const int blocksPerLevel = version >= 3 ? 4 : 3;
    const int faces = t.cube ? 6 : 1;
    for (int f = 0; f < faces; ++f) {
        for (int l = 0; l < t.levels; ++l) {
            AtfLevel lv;
            // Both sides halve per level but never go below 1: level 8 of 256x64 is 1x1.
            lv.width = std::max(1, t.width >> l);
            lv.height = std::max(1, t.height >> l);
            lv.rgba.assign(static_cast<std::size_t>(lv.width) * lv.height * 4, 0);
            // Block counts round up, so a 2x1 level still takes one whole block.
            const int bw = (lv.width + 3) / 4, bh = (lv.height + 3) / 4;
            const std::size_t blockBytes = t.alpha ? 16 : 8;
            for (int b = 0; b < blocksPerLevel; ++b) {
                // Every chip's section is read through its 32-bit length so the cursor moves past
                // it, but only the first section is decoded.
                const auto data = in.take(in.be(4));
                if (b != 0) continue;
                // A short first section throws here rather than letting subspan run past its end.
                if (data.size() < static_cast<std::size_t>(bw) * bh * blockBytes) {
                    throw DecodeError("ATF texture: level " + std::to_string(l) + " holds too few blocks");
                }
                for (int by = 0; by < bh; ++by) {
                    for (int bx = 0; bx < bw; ++bx) {
                        decodeBlock(data.subspan((static_cast<std::size_t>(by) * bw + bx) * blockBytes, blockBytes), t.alpha, lv, bx, by);
                    }
                }
            }
            t.faces.push_back(std::move(lv));
        }
    }
    return t;
}

}  // namespace lumigrab::codecs
