// The one walk over a movie's tags: each tag's code, body and offset, bounds-checked. The
// movie reader and the command line walk tags through it; Kalvex keeps its own behind its C
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace lumigrab::swf {

struct Tag {
    int code = 0;
    std::size_t offset = 0;               // of the tag's header within the walked data
    std::span<const std::uint8_t> body;   // within the walked data
    // The tag's length runs past the end of the data: `body` holds what there is.
    bool cut = false;
};

class TagWalk {
public:
    // Walks `data` from byte `from` on; offsets count from the start of `data`.
    explicit TagWalk(std::span<const std::uint8_t> data, std::size_t from = 0);

    // The next tag, End tags included; none once the data ends. A tag whose length runs past
    // the end comes cut and is the last one.
    std::optional<Tag> next();

    // Whether the data ended inside a tag's header: one byte left, or a long length cut.
    bool endedInHeader() const { return endedInHeader_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_;
    bool endedInHeader_ = false;
};

// Where the first tag of an uncompressed movie file begins: after the 8-byte file header, the
// frame rectangle, the frame rate and the frame count. Past the end when the data is shorter.
std::size_t firstTagOffset(std::span<const std::uint8_t> movie);

// Calls `visit` for every top-level tag of an uncompressed movie file before its End tag or the
// end of the data. Strict, for tools that copy bytes out: throws ParseError when the header or
// a tag runs past the end of the data.
void forEachTag(std::span<const std::uint8_t> movie,
                const std::function<void(std::uint16_t code, std::span<const std::uint8_t> body)>& visit);

}  // namespace lumigrab::swf
