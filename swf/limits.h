// Ceilings that keep hostile movies cheap to read and draw.
#pragma once

#include <cstddef>

namespace lumigrab::swf {

// Largest movie body after inflating: the header's length field is checked against it.
inline constexpr std::size_t kMaxMovieBytes = std::size_t{512} << 20;
// Largest body inflated for a compressed movie whose length field is out of range: the body
// is read to its end, up to this much.
inline constexpr std::size_t kMaxBodyWithoutLength = std::size_t{64} << 20;
// Sprites defined inside sprites inside ...
inline constexpr int kMaxSpriteNesting = 32;
// Shape records (edges and style changes) of one character.
inline constexpr std::size_t kMaxShapeRecords = 2'000'000;
// Glyph entries of one static text character.
inline constexpr std::size_t kMaxTextGlyphs = 100'000;
// Frames of one timeline.
inline constexpr std::size_t kMaxFrames = 1'000'000;
// Repairs kept on record for one movie; a movie damaged all through needs no more to be told.
inline constexpr std::size_t kMaxRepairs = 100;
// Actions plus pushed values of one frame script; the rest of a longer script is left out.
inline constexpr std::size_t kMaxScriptEntries = 100'000;

}  // namespace lumigrab::swf
