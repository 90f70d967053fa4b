// Bounds-checked reading of the header bytes the reader needs.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

namespace lumigrab::movieinfo {

// The data ends before a field that is needed.
class StreamReadError : public std::runtime_error {
public:
    StreamReadError() : std::runtime_error("Stream read error") {}
};

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    // Like a stream's seek: going past the end is allowed, the next read fails.
    void seek(std::size_t position) { pos_ = position; }

    std::uint8_t u8()
    {
        need(1);
        return data_[pos_++];
    }

    std::uint16_t u16le()
    {
        need(2);
        const auto v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }

    std::uint32_t u32le()
    {
        need(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return v;
    }

    std::span<const std::uint8_t> bytes(std::size_t count)
    {
        need(count);
        const auto run = data_.subspan(pos_, count);
        pos_ += count;
        return run;
    }

private:
    void need(std::size_t count) const
    {
        if (pos_ > data_.size() || data_.size() - pos_ < count) throw StreamReadError();
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace lumigrab::movieinfo
