// The top-level tags of an uncompressed movie, each with its bounds checked.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

namespace lumigrab::cli {

class TagWalkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Calls `visit` for every tag before the End tag or the end of the data. Throws TagWalkError
// when the header or a tag runs past the end of the data.
void forEachTag(std::span<const std::uint8_t> movie,
                const std::function<void(std::uint16_t code, std::span<const std::uint8_t> body)>& visit);

}  // namespace lumigrab::cli
