// The whole input file in memory and a reader that checks every byte it hands out.
#pragma once

#include "file_io.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kalvex {

// Little-endian fields of a byte range; any read outside the range throws Failure.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t u8(std::size_t at) const;
    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    ByteSpan bytes(std::size_t at, std::size_t length) const;
    // Everything from `at` to the end.
    ByteSpan from(std::size_t at) const;

private:
    ByteSpan bytes_;
};

// An input movie read whole.
class MovieBuffer {
public:
    explicit MovieBuffer(const std::string& path) : file_(readWholeFile(path)) {}

    ByteSpan bytes() const { return file_.bytes(); }
    ByteReader reader() const { return ByteReader(bytes()); }

private:
    FileBytes file_;
};

}  // namespace kalvex
