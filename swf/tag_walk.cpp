/*
 * Walks a movie's tags with bounds checks. TagWalk::next decodes one tag header at a time and
 * moves its position past the body, and firstTagOffset finds where the tags start after the file
 * header. forEachTag runs a TagWalk from that offset, stops at the first code 0, and turns cut
 * tags and cut headers into ParseError.
 */
#include "tag_walk.h"

#include "movie.h"

#include <algorithm>

namespace lumigrab::swf {

// Clamping `from` keeps pos_ within the data, so a start past the end yields no tags instead of an
// underflowing size.
TagWalk::TagWalk(std::span<const std::uint8_t> data, std::size_t from)
    : data_(data), pos_(std::min(from, data.size())) {}

std::optional<Tag> TagWalk::next() {
    const std::size_t left = data_.size() - pos_;
    // A header needs two bytes. With exactly one byte left endedInHeader_ is set, and with none
    // the walk simply ends.
    if (left < 2) {
        endedInHeader_ = left == 1;
        return std::nullopt;
    }
    Tag tag;
    tag.offset = pos_;
    // The little-endian header holds the code in its top ten bits and the length in the low six. A
    // length of 0x3f means a 32-bit length follows. For example, bytes 0x43 0x02 give 0x0243,
    // which is code 9 and length 3.
    const auto head = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    std::size_t p = pos_ + 2;
    tag.code = head >> 6;
    std::size_t length = head & 0x3f;
    if (length == 0x3f) {
        if (data_.size() - p < 4) {
            endedInHeader_ = true;
            // Moving to the end makes every later call return nothing.
            pos_ = data_.size();
            return std::nullopt;
        }
        length = data_[p] | (data_[p + 1] << 8) | (data_[p + 2] << 16) | (std::size_t{data_[p + 3]} << 24);
        p += 4;
    }
    // A length beyond the data is trimmed to what remains and the tag is marked cut. pos_ then
    // reaches the end, so no tag follows it.
    if (length > data_.size() - p) {
        tag.cut = true;
        length = data_.size() - p;
    }
    tag.body = data_.subspan(p, length);
    pos_ = p + length;
    return tag;
}

std::size_t firstTagOffset(std::span<const std::uint8_t> movie) {
    if (movie.size() < 9) {
        return movie.size();
    }
    // The rectangle's first five bits give its per-field bit count n, so it takes 5 + 4n bits
    // rounded up to whole bytes, followed by 4 more bytes. For example, n = 15 gives 65 bits,
    // which is 9 bytes, so the first tag is at 8 + 9 + 4 = 21.
    const std::size_t rectBits = 5 + 4 * std::size_t{static_cast<std::uint8_t>(movie[8] >> 3)};
    return 8 + (rectBits + 7) / 8 + 4;
}

void forEachTag(std::span<const std::uint8_t> movie,
                const std::function<void(std::uint16_t code, std::span<const std::uint8_t> body)>& visit) {
    // Nine bytes is the least that lets firstTagOffset read the rectangle's bit count.
    if (movie.size() < 9) {
        throw ParseError("the movie ends inside its header");
    }
    TagWalk walk(movie, firstTagOffset(movie));
    while (const auto tag = walk.next()) {
        if (tag->cut) {
            throw ParseError("a tag runs past the end of the movie");
        }
        if (tag->code == 0) {
            return;
        }
        visit(static_cast<std::uint16_t>(tag->code), tag->body);
    }
    // The data ran out without an End tag. Running out exactly at a tag boundary passes silently,
    // while running out inside a header throws.
    if (walk.endedInHeader()) {
        throw ParseError("the movie ends inside a tag header");
    }
}

}  // namespace lumigrab::swf
