// UTF-8 for the whole program: movie texts, file names in labels and progress lines.
#pragma once

#include <string>
#include <string_view>

namespace lumigrab::swf {

// The length of the well-formed UTF-8 sequence that starts `text`, 0 when none does (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate or a code point past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text);

inline bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

// What a byte that starts no well-formed sequence becomes.
enum class MalformedByte {
    Itself,       // the code point of the same value, as texts saved in a Latin code page read
    Replacement,  // U+FFFD
};

std::u32string decodeUtf8(std::string_view text, MalformedByte malformed);

std::string encodeUtf8(char32_t code);
std::string encodeUtf8(std::u32string_view text);

}  // namespace lumigrab::swf
