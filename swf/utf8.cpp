/*
 * Checks, decodes and encodes UTF-8. utf8SequenceLength validates one sequence at a time.
 * decodeUtf8 relies on it and, for a byte it rejects, emits that byte or U+FFFD and resumes at the
 * very next byte. The two encodeUtf8 overloads build bytes from code points.
 */
#include "utf8.h"

#include <cstdint>

namespace lumigrab::swf {

std::size_t utf8SequenceLength(std::string_view text)
{
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t code = 0;
    // Leads C0, C1 and F5 and above are refused here: C0 and C1 can only start overlong two-byte
    // forms. That leaves overlong checks only for three and four bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (!isUtf8Continuation(text[k])) return 0;
        code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
    }
    // For example, E0 80 80 gives code 0, below 0x800, so it is overlong. ED A0 80 gives 0xD800, a
    // surrogate. F4 90 80 80 gives 0x110000, past the last code point.
    const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return 0;
    return n;
}

std::u32string decodeUtf8(std::string_view text, MalformedByte malformed)
{
    std::u32string out;
    // No input byte yields more than one code point.
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text[0]);
        const std::size_t n = utf8SequenceLength(text);
        if (n == 0) {
            // Only the lead byte is consumed, so cut sequences become one output per byte: E5 AE
            // gives two.
            out.push_back(malformed == MalformedByte::Itself ? char32_t{lead} : U'\uFFFD');
            text.remove_prefix(1);
            continue;
        }
        // 0x7F >> n gives 0x1F, 0x0F and 0x07 for n = 2, 3 and 4, the same lead masks
        // utf8SequenceLength uses.
        char32_t code = n == 1 ? lead : lead & (0x7Fu >> n);
        for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
        out.push_back(code);
        text.remove_prefix(n);
    }
    return out;
}

std::string encodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) out += encodeUtf8(c);
    return out;
}

}  // namespace lumigrab::swf
