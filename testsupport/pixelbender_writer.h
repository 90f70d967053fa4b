// Writes Pixel Bender kernels byte by byte so that fixtures are built in code:
//
//   PixelBenderWriter k("gain");
//   k.parameter(false, 2, 0x0000, 0xc, "_OutCoord").input(0, 4, "src").parameter(true, 4, 0x0002, 0xf, "dst");
//   k.op(0x30, 0x0003, 0xf1, 0x0000, 0x10, 0);  // sampleNearest f3 = src(f0.xy)
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace lumigrab::testing {

class PixelBenderWriter {
public:
    explicit PixelBenderWriter(const std::string& name) {
        bytes_ = {0xa5, 1, 0, 0, 0, 0xa4, static_cast<std::uint8_t>(name.size()), 0};
        bytes_.insert(bytes_.end(), name.begin(), name.end());
    }
    PixelBenderWriter& parameter(bool output, std::uint8_t type, std::uint16_t reg, std::uint8_t mask, const std::string& name) {
        bytes_.insert(bytes_.end(), {0xa1, static_cast<std::uint8_t>(output ? 2 : 1), type, static_cast<std::uint8_t>(reg),
                                     static_cast<std::uint8_t>(reg >> 8), mask});
        return text(name);
    }
    // A float value of parameter metadata (type 1), big-endian as the format keeps it.
    PixelBenderWriter& floatMeta(const std::string& key, float v) {
        bytes_.insert(bytes_.end(), {0xa2, 1});
        text(key);
        return be32(std::bit_cast<std::uint32_t>(v));
    }
    PixelBenderWriter& input(std::uint8_t index, std::uint8_t channels, const std::string& name) {
        bytes_.insert(bytes_.end(), {0xa3, index, channels});
        return text(name);
    }
    // An instruction of eight bytes: opcode, destination, mask byte, source, swizzle, last byte.
    PixelBenderWriter& op(std::uint8_t code, std::uint16_t dst, std::uint8_t mask, std::uint16_t src, std::uint8_t swizzle,
                          std::uint8_t last = 0) {
        bytes_.insert(bytes_.end(), {code, static_cast<std::uint8_t>(dst), static_cast<std::uint8_t>(dst >> 8), mask,
                                     static_cast<std::uint8_t>(src), static_cast<std::uint8_t>(src >> 8), swizzle, last});
        return *this;
    }
    PixelBenderWriter& loadFloat(std::uint16_t dst, std::uint8_t mask, float v) {
        bytes_.insert(bytes_.end(), {0x32, static_cast<std::uint8_t>(dst), static_cast<std::uint8_t>(dst >> 8), mask});
        return be32(std::bit_cast<std::uint32_t>(v));
    }
    PixelBenderWriter& raw(std::vector<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    PixelBenderWriter& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        return *this;
    }
    PixelBenderWriter& be32(std::uint32_t v) {
        bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace lumigrab::testing
