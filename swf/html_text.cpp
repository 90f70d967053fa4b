/*
 * Turns a field's text into runs of TextFormat, each run holding consecutive characters of one
 * format. htmlTextRuns scans the decoded characters and hands each tag's inner text to parseTag.
 * An opening tag pushes a copy of the current format, changed by the tag and the style sheet, onto
 * a stack. A closing tag pops the stack back to the matching entry. parseCss builds the StyleSheet
 * that htmlTextRuns reads, and applyStyle maps its camelCase properties onto a format. RunBuilder
 * merges characters of equal format into one run, both for HTML and for plain text.
 */
#include "html_text.h"

#include "ascii_case.h"
#include "utf8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace lumigrab::swf {
namespace {

// Open tags deeper than this no longer push a format of their own.
constexpr std::size_t kMaxFormatDepth = 256;

struct Tag {
    std::string name;  // lower case, without '/'
    bool closing = false;
    std::map<std::string, std::string> attributes;  // names lower case
};

// Reads the text between '<' and '>': an optional '/', a name ending at space or '/', then
// key=value pairs whose values may be quoted. For example, `font size="+2" color=#ff0000` gives
// name "font" with size "+2" and color "#ff0000". A key without '=' is dropped, and a repeated key
// keeps its last value.
Tag parseTag(std::string_view body) {
    Tag tag;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) {
            ++i;
        }
    };
    skipSpace();
    if (i < body.size() && body[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '/') {
        ++i;
    }
    tag.name = asciiLower(body.substr(nameStart, i - nameStart));
    while (i < body.size()) {
        skipSpace();
        const std::size_t keyStart = i;
        while (i < body.size() && body[i] != '=' && !std::isspace(static_cast<unsigned char>(body[i]))) {
            ++i;
        }
        const std::string key = asciiLower(body.substr(keyStart, i - keyStart));
        skipSpace();
        if (i >= body.size() || body[i] != '=') {
            // Stepping past a character when no key was read keeps the loop moving forward.
            if (i == keyStart) {
                ++i;
            }
            continue;
        }
        ++i;
        skipSpace();
        std::string value;
        if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
            const char quote = body[i++];
            // An unclosed quote takes the rest of the body. i may then pass the end, which ends
            // the loop.
            const std::size_t end = std::min(body.find(quote, i), body.size());
            value = body.substr(i, end - i);
            i = end + 1;
        } else {
            const std::size_t start = i;
            while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) {
                ++i;
            }
            value = body.substr(start, i - start);
        }
        tag.attributes[key] = value;
    }
    return tag;
}

// Accepts only "#RRGGBB", in either hex case, always opaque: "#ff8000" gives r 255, g 128, b 0, a
// 255.
std::optional<Rgba> parseColor(const std::string& value) {
    if (value.size() != 7 || value[0] != '#') {
        return std::nullopt;
    }
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(value.data() + 1, value.data() + 7, v, 16);
    if (ec != std::errc() || end != value.data() + 7) {
        return std::nullopt;
    }
    return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v),
                255};
}

// Font sizes in pixels, absolute or relative ("+2", "-1").
double parseSize(const std::string& value, double current) {
    // A leading '+' is skipped because from_chars rejects it, while '-' stays so that v comes out
    // negative. Text after the digits is ignored, so "12px" reads as 12. The result is clamped to
    // 1..127 pixels in twips, and unreadable text keeps `current`.
    int v = 0;
    const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
    const char* begin = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, value.data() + value.size(), v);
    if (ec != std::errc()) {
        return current;
    }
    const double size = relative ? current + v * kTwipsPerPixel : v * kTwipsPerPixel;
    return std::clamp(size, kTwipsPerPixel, 127 * kTwipsPerPixel);
}

// Matches keywords regardless of case. Any other word keeps `current`.
TextAlign parseAlign(const std::string& value, TextAlign current) {
    const std::string v = asciiLower(value);
    if (v == "left") return TextAlign::Left;
    if (v == "right") return TextAlign::Right;
    if (v == "center") return TextAlign::Center;
    if (v == "justify") return TextAlign::Justify;
    return current;
}

std::optional<char32_t> entity(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return U'\u00a0';
    // The whole name after "#" or "#x" must be digits, and the value must be 1..0x10ffff. For
    // example, "#x41" gives U+0041, while "#0" and "#12a" give none.
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        std::uint32_t v = 0;
        const char* begin = name.data() + (hex ? 2 : 1);
        const auto [end, ec] = std::from_chars(begin, name.data() + name.size(), v, hex ? 16 : 10);
        if (ec == std::errc() && end == name.data() + name.size() && v > 0 && v <= 0x10ffff) {
            return static_cast<char32_t>(v);
        }
    }
    return std::nullopt;
}

// A style's properties over a format; values it cannot read change nothing.
void applyStyle(const StyleProperties& style, TextFormat& f) {
    // Keywords are compared in lower case. Setting fontWeight, fontStyle or textDecoration to
    // anything else clears that flag. A fontSize is in pixels, so "12px" gives 12 pixels in twips,
    // and a zero or negative size is ignored.
    for (const auto& [name, value] : style) {
        const std::string v = asciiLower(value);
        if (name == "color") {
            f.color = parseColor(value).value_or(f.color);
        } else if (name == "fontSize") {
            double size = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
            if (ec == std::errc() && size > 0) {
                f.size = std::clamp(size * kTwipsPerPixel, kTwipsPerPixel, 127 * kTwipsPerPixel);
            }
        } else if (name == "fontFamily") {
            f.face = value;
        } else if (name == "fontWeight") {
            f.bold = v == "bold";
        } else if (name == "fontStyle") {
            f.italic = v == "italic";
        } else if (name == "textDecoration") {
            f.underline = v == "underline";
        } else if (name == "textAlign") {
            f.align = parseAlign(v, f.align);
        } else if (name == "kerning") {
            f.kerning = v == "true";
        }
    }
}

// font-size as fontSize.
std::string camelCase(std::string_view name) {
    // Each '-' is dropped and the character after it is upper-cased: "font-size" gives "fontSize",
    // and a trailing '-' simply disappears.
    std::string out;
    bool upper = false;
    for (const char c : name) {
        if (c == '-') {
            upper = true;
        } else {
            out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
            upper = false;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// A character whose format differs from the last run's starts a new run. take moves the runs out,
// so it is called once, at the end.
class RunBuilder {
public:
    void add(char32_t c, const TextFormat& format) {
        if (runs_.empty() || !(runs_.back().format == format)) {
            runs_.push_back({{}, format});
        }
        runs_.back().text.push_back(c);
    }
    std::vector<TextRun> take() { return std::move(runs_); }

private:
    std::vector<TextRun> runs_;
};

}  // namespace

// In "\r\n" the '\r' is skipped and the '\n' kept, and a lone '\r' becomes '\n', so each line
// break yields exactly one '\n'.
std::vector<TextRun> plainTextRuns(std::string_view text, const TextFormat& format) {
    RunBuilder runs;
    const std::u32string chars = decodeUtf8(text, MalformedByte::Itself);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
            continue;
        }
        runs.add(chars[i] == U'\r' ? U'\n' : chars[i], format);
    }
    return runs.take();
}

// Each rule is selectors, '{', declarations split at ';', and '}'. The parse gives none for a
// missing '}', a non-blank declaration without ':', an empty selector list, an empty selector
// between commas, or non-blank text after the last rule. For example, "p, .note { font-size: 12px
// }" sets fontSize "12px" under both "p" and ".note".
std::optional<StyleSheet> parseCss(std::string_view css) {
    StyleSheet sheet;
    std::size_t i = 0;
    while (true) {
        const std::size_t open = css.find('{', i);
        if (open == std::string_view::npos) {
            return trimmed(css.substr(i)).empty() ? std::optional(sheet) : std::nullopt;
        }
        const std::size_t close = css.find('}', open);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        StyleProperties properties;
        std::string_view body = css.substr(open + 1, close - open - 1);
        while (!body.empty()) {
            const std::size_t end = std::min(body.find(';'), body.size());
            const std::string_view declaration = body.substr(0, end);
            body.remove_prefix(std::min(end + 1, body.size()));
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) {
                if (!trimmed(declaration).empty()) {
                    return std::nullopt;
                }
                continue;
            }
            // Only the first colon splits, so a value may contain colons. A name repeated within
            // one rule keeps its last value.
            properties[camelCase(trimmed(declaration.substr(0, colon)))] = std::string(trimmed(declaration.substr(colon + 1)));
        }
        std::string_view selectors = css.substr(i, open - i);
        if (trimmed(selectors).empty()) {
            return std::nullopt;
        }
        while (!selectors.empty()) {
            const std::size_t comma = std::min(selectors.find(','), selectors.size());
            const std::string_view selector = trimmed(selectors.substr(0, comma));
            selectors.remove_prefix(std::min(comma + 1, selectors.size()));
            if (selector.empty()) {
                return std::nullopt;
            }
            // A selector named in several rules merges their properties, with later rules
            // overriding per name.
            StyleProperties& into = sheet[std::string(selector)];
            for (const auto& [name, value] : properties) {
                into[name] = value;
            }
        }
        i = close + 1;
    }
}

std::vector<TextRun> htmlTextRuns(std::string_view html, const TextFormat& base, const StyleSheet* styles) {
    RunBuilder runs;
    // The bottom entry holds `base`. The closing-tag search stops above index 0, so that entry is
    // never popped.
    std::vector<std::pair<std::string, TextFormat>> stack{{"", base}};
    bool paragraphOpen = false;
    const auto current = [&]() -> TextFormat& { return stack.back().second; };
    const auto endParagraph = [&] {
        runs.add(U'\n', current());
        paragraphOpen = false;
    };
    const std::u32string chars = decodeUtf8(html, MalformedByte::Itself);
    std::string ascii;
    for (std::size_t i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        if (c == U'<') {
            const std::size_t close = chars.find(U'>', i);
            if (close == std::u32string::npos) {
                break;  // a cut tag: players drop it
            }
            ascii.clear();
            // Characters outside ASCII become '?', so an attribute value such as a face name loses
            // them.
            for (std::size_t k = i + 1; k < close; ++k) {
                ascii.push_back(chars[k] < 0x80 ? static_cast<char>(chars[k]) : '?');
            }
            i = close + 1;
            const Tag tag = parseTag(ascii);
            // Checked before `closing`, so "</br>" also breaks the line. A break pushes no stack
            // entry.
            if (tag.name == "br" || tag.name == "sbr") {
                runs.add(U'\n', current());
                continue;
            }
            if (tag.closing) {
                // The paragraph's '\n' takes the format still open, before the pop.
                if (tag.name == "p" && paragraphOpen) {
                    endParagraph();
                }
                // Pops the nearest open tag of that name together with everything opened after it.
                // For example, in "<b><i>x</b>y" the "y" is back in the base format. A closing tag
                // with no match changes nothing.
                for (std::size_t k = stack.size(); k-- > 1;) {
                    if (stack[k].first == tag.name) {
                        stack.resize(k);
                        break;
                    }
                }
                continue;
            }
            // A new <p> while one is open ends the previous one first, so "<p>a<p>b" gives "a\nb".
            if (tag.name == "p" && paragraphOpen) {
                endParagraph();
            }
            TextFormat next = current();
            if (tag.name == "b") next.bold = true;
            else if (tag.name == "i") next.italic = true;
            else if (tag.name == "u") next.underline = true;
            else if (tag.name == "a") next.url = tag.attributes.contains("href") ? tag.attributes.at("href") : "";
            else if (tag.name == "p") {
                paragraphOpen = true;
                if (const auto a = tag.attributes.find("align"); a != tag.attributes.end()) {
                    next.align = parseAlign(a->second, next.align);
                }
            } else if (tag.name == "font") {
                if (const auto a = tag.attributes.find("face"); a != tag.attributes.end()) next.face = a->second;
                if (const auto a = tag.attributes.find("size"); a != tag.attributes.end()) next.size = parseSize(a->second, next.size);
                if (const auto a = tag.attributes.find("color"); a != tag.attributes.end()) next.color = parseColor(a->second).value_or(next.color);
                if (const auto a = tag.attributes.find("kerning"); a != tag.attributes.end()) next.kerning = a->second == "1";
            } else if (tag.name != "span" && tag.name != "li" && tag.name != "textformat" &&
                       (styles == nullptr || !styles->contains(tag.name))) {
                continue;  // a tag of the style sheet's own naming takes its style
            }
            // Styles apply in order: the tag name, then ".class", then "tag.class" for each class
            // in turn. A later match overrides an earlier one, and repeated spaces in the class
            // list are skipped.
            if (styles != nullptr) {
                const auto style = [&](const std::string& selector) {
                    if (const auto found = styles->find(selector); found != styles->end()) {
                        applyStyle(found->second, next);
                    }
                };
                style(tag.name);
                if (const auto a = tag.attributes.find("class"); a != tag.attributes.end()) {
                    std::string_view classes = a->second;
                    while (!classes.empty()) {
                        const std::size_t space = std::min(classes.find(' '), classes.size());
                        if (space > 0) {
                            const std::string name(classes.substr(0, space));
                            style("." + name);
                            style(tag.name + "." + name);
                        }
                        classes.remove_prefix(std::min(space + 1, classes.size()));
                    }
                }
            }
            // Past the depth limit the tag's format is not pushed, so its text keeps the enclosing
            // format.
            if (stack.size() < kMaxFormatDepth) {
                stack.emplace_back(tag.name, next);
            }
            continue;
        }
        if (c == U'&') {
            const std::size_t semi = chars.find(U';', i);
            // The entity name may have at most 9 characters. An unknown or unterminated entity
            // falls through, so '&' is added as text and the scan goes on from the next character.
            if (semi != std::u32string::npos && semi - i <= 10) {
                ascii.clear();
                for (std::size_t k = i + 1; k < semi; ++k) {
                    ascii.push_back(chars[k] < 0x80 ? static_cast<char>(chars[k]) : '?');
                }
                if (const auto decoded = entity(ascii)) {
                    runs.add(*decoded, current());
                    i = semi + 1;
                    continue;
                }
            }
        }
        if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
            ++i;
            continue;
        }
        runs.add(c == U'\r' ? U'\n' : c, current());
        ++i;
    }
    std::vector<TextRun> out = runs.take();
    // The last paragraph's end adds no empty line below it.
    if (!out.empty() && !out.back().text.empty() && out.back().text.back() == U'\n' && !paragraphOpen) {
        out.back().text.pop_back();
        if (out.back().text.empty()) {
            out.pop_back();
        }
    }
    return out;
}

}  // namespace lumigrab::swf
