/*
 * Reads movie data from a span, with bytes little-endian and bit fields most-significant bit
 * first. A byte position and a bit offset are shared by all reads. Byte reads call align first and
 * drop any partly read byte, while ub continues within it, so rect, matrix and colorTransform
 * align at both ends. Every read checks the remaining length and throws ParseError naming the data
 * and the byte position.
 */
#include "bit_reader.h"

#include <utility>

namespace lumigrab::swf {

BitReader::BitReader(std::span<const std::uint8_t> data, std::string what)
    : data_(data), what_(std::move(what)) {}

void BitReader::fail(const std::string& message) const {
    throw ParseError(what_ + ": " + message + " at byte " + std::to_string(pos_));
}

// Compares against the remaining size instead of adding to pos_, so a huge count cannot overflow.
void BitReader::need(std::size_t count) const {
    if (count > data_.size() - pos_) {
        fail("data ends early (" + std::to_string(count) + " bytes needed, " +
             std::to_string(data_.size() - pos_) + " left)");
    }
}

std::uint8_t BitReader::u8() {
    align();
    need(1);
    return data_[pos_++];
}

std::uint16_t BitReader::u16() {
    align();
    need(2);
    const auto v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

std::uint32_t BitReader::u32() {
    align();
    need(4);
    // Widens the top byte to 32 bits before the 24-bit shift, since shifting a promoted int into
    // its sign bit would overflow.
    const std::uint32_t v = data_[pos_] | (data_[pos_ + 1] << 8) | (data_[pos_ + 2] << 16) |
                            (std::uint32_t{data_[pos_ + 3]} << 24);
    pos_ += 4;
    return v;
}

// For example, 0x0180 gives 384/256 = 1.5, and the cast makes 0xff00 read as -1.0.
double BitReader::fixed8() { return static_cast<std::int16_t>(u16()) / 256.0; }

double BitReader::fixed16() { return static_cast<std::int32_t>(u32()) / 65536.0; }

std::span<const std::uint8_t> BitReader::bytes(std::size_t count) {
    align();
    need(count);
    const auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
}

std::span<const std::uint8_t> BitReader::rest() { return bytes(remaining()); }

// Fails through u8 if the data ends before a zero byte. The zero is consumed but not returned.
std::string BitReader::string() {
    align();
    std::string out;
    while (true) {
        const std::uint8_t c = u8();
        if (c == 0) {
            return out;
        }
        out.push_back(static_cast<char>(c));
    }
}

// A zero width reads nothing and returns 0. Each bit rechecks need, so a field that crosses the
// end fails there.
std::uint32_t BitReader::ub(unsigned bits) {
    if (bits > 32) {
        fail("bit field wider than 32 bits");
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i) {
        need(1);
        const unsigned bit = (data_[pos_] >> (7 - bit_)) & 1U;
        v = (v << 1) | bit;
        if (++bit_ == 8) {
            bit_ = 0;
            ++pos_;
        }
    }
    return v;
}

std::int32_t BitReader::sb(unsigned bits) {
    if (bits == 0) {
        return 0;
    }
    const std::uint32_t v = ub(bits);
    // Sign-extends from the field's top bit: for the 3 bits 101, ~0U << 3 fills the high bits and
    // gives -3. A 32-bit field needs no extension, and shifting by 32 would be undefined.
    if (bits < 32 && (v & (1U << (bits - 1))) != 0) {
        return static_cast<std::int32_t>(v | (~0U << bits));
    }
    return static_cast<std::int32_t>(v);
}

double BitReader::fb(unsigned bits) { return sb(bits) / 65536.0; }

Rect BitReader::rect() {
    align();
    const unsigned n = ub(5);
    Rect r;
    r.xMin = sb(n);
    r.xMax = sb(n);
    r.yMin = sb(n);
    r.yMax = sb(n);
    align();
    return r;
}

Rgba BitReader::rgb() {
    const auto r = u8();
    const auto g = u8();
    const auto b = u8();
    return {r, g, b, 255};
}

Rgba BitReader::rgba() {
    const auto r = u8();
    const auto g = u8();
    const auto b = u8();
    const auto a = u8();
    return {r, g, b, a};
}

Matrix BitReader::matrix() {
    align();
    Matrix m;
    // The scale and rotate pairs are present only when their flags are set. The translation is
    // always present, possibly with a width of 0.
    if (flag()) {
        const unsigned n = ub(5);
        m.a = fb(n);
        m.d = fb(n);
    }
    if (flag()) {
        const unsigned n = ub(5);
        m.b = fb(n);
        m.c = fb(n);
    }
    const unsigned n = ub(5);
    m.tx = sb(n);
    m.ty = sb(n);
    align();
    return m;
}

ColorTransform BitReader::colorTransform(bool withAlpha) {
    align();
    // The add flag comes first in the bits, yet the multiply terms are stored before the add
    // terms.
    const bool hasAdd = flag();
    const bool hasMul = flag();
    const unsigned n = ub(4);
    ColorTransform t;
    if (hasMul) {
        t.rMul = sb(n) / 256.0;
        t.gMul = sb(n) / 256.0;
        t.bMul = sb(n) / 256.0;
        if (withAlpha) {
            t.aMul = sb(n) / 256.0;
        }
    }
    if (hasAdd) {
        t.rAdd = sb(n);
        t.gAdd = sb(n);
        t.bAdd = sb(n);
        if (withAlpha) {
            t.aAdd = sb(n);
        }
    }
    align();
    return t;
}

}  // namespace lumigrab::swf
