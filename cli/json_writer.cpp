/*
 * Builds one JSON object as text, field by field: each field call goes through the private key
 * step, which writes the separating comma and the quoted name, and then appends the value's JSON
 * text to the same buffer. Strings pass through jsonString, which checks UTF-8 with utf8Length so
 * the line stays valid JSON whatever bytes a name holds. The buffer never holds the closing brace;
 * str adds it on each call.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

namespace lumigrab::cli {
namespace {

// Length of the UTF-8 sequence at `i`, or 0 when the bytes there are not valid UTF-8.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    // Bytes 80 to C1 (continuation bytes and the overlong leads C0 and C1) and F5 to FF reach the
    // last branch and give 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so a lone trailing lead byte
    // becomes U+FFFD.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong and rejected; two-byte
    // overlongs are already excluded by the C2 lower bound.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) return 0;
    return n;
}

}  // namespace

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = utf8Length(text, i);
        // One replacement per bad byte, then the scan resumes at the next byte, so a valid
        // sequence right after it survives.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
        i += n;
    }
    return out + "\"";
}

JsonObject& JsonObject::key(std::string_view name)
{
    // text_ holds only "{" until the first field, so a size above 1 means a comma is needed.
    if (text_.size() > 1) text_ += ',';
    text_ += jsonString(name);
    text_ += ':';
    return *this;
}

JsonObject& JsonObject::field(std::string_view name, std::string_view value)
{
    key(name).text_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view name, std::int64_t value)
{
    key(name).text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view name, std::uint64_t value)
{
    key(name).text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view name, double value)
{
    // JSON has no NaN or infinity, so those become null.
    if (!std::isfinite(value)) return null(name);
    char number[32];
    // 17 significant digits read back as the same double; 0.1 prints as 0.10000000000000001.
    std::snprintf(number, sizeof number, "%.17g", value);
    key(name).text_ += number;
    return *this;
}

JsonObject& JsonObject::field(std::string_view name, bool value)
{
    key(name).text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(std::string_view name)
{
    key(name).text_ += "null";
    return *this;
}

JsonObject& JsonObject::raw(std::string_view name, std::string_view json)
{
    // Appended as it stands: the caller must pass well-formed JSON or the line breaks.
    key(name).text_.append(json);
    return *this;
}

}  // namespace lumigrab::cli
