// Bounds-checked reading of the little-endian bytes and big-endian bit fields of a movie.
#pragma once

#include "geometry.h"
#include "movie.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumigrab::swf {

class BitReader {
public:
    // `what` names the data in error messages ("DefineShape 12" ...).
    explicit BitReader(std::span<const std::uint8_t> data, std::string what = "movie");

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    double fixed8();   // 8.8
    double fixed16();  // 16.16
    std::span<const std::uint8_t> bytes(std::size_t count);
    std::span<const std::uint8_t> rest();
    std::string string();  // zero-terminated

    std::uint32_t ub(unsigned bits);
    std::int32_t sb(unsigned bits);
    double fb(unsigned bits);  // 16.16 in a signed field
    bool flag() { return ub(1) != 0; }
    // Skips the rest of a partly read byte.
    void align() {
        if (bit_ != 0) {
            bit_ = 0;
            ++pos_;
        }
    }

    Rect rect();
    Rgba rgb();
    Rgba rgba();
    Matrix matrix();
    ColorTransform colorTransform(bool withAlpha);

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    const std::string& what() const { return what_; }

    [[noreturn]] void fail(const std::string& message) const;

private:
    void need(std::size_t count) const;

    std::span<const std::uint8_t> data_;
    std::string what_;
    std::size_t pos_ = 0;
    unsigned bit_ = 0;  // bits of data_[pos_] already read; 0 between bytes
};

}  // namespace lumigrab::swf
