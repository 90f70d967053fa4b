// The text of a field as runs of one format each: plain text as one run, or the HTML subset
// fields accept (<p align>, <br>, <b>, <i>, <u>, <font face size color>, <a href>, <span class>) parsed, with
// style sheets.
#pragma once

#include "edit_text.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumigrab::swf {

struct TextFormat {
    std::string face;
    double size = 240;  // twips
    Rgba color{0, 0, 0, 255};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool kerning = false;  // the font's pair adjustments apply
    double letterSpacing = 0;  // twips added after each character
    TextAlign align = TextAlign::Left;
    std::string url;
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

// '\n' in a run's text ends a paragraph.
struct TextRun {
    std::u32string text;
    TextFormat format;
};

// Plain text: "\r\n", "\r" and "\n" all end a paragraph.
std::vector<TextRun> plainTextRuns(std::string_view text, const TextFormat& format);
// A style sheet's properties, as scripts name them (fontSize, color...) with their values as
// text, by selector: a tag ("p"), a class (".note") or both ("p.note").
using StyleProperties = std::map<std::string, std::string>;
using StyleSheet = std::map<std::string, StyleProperties>;

// The rules of a style sheet's text: "sel1, sel2 { font-size: 12px; color: #ff0000 }",
// properties named as scripts name them (font-size becomes fontSize). None when the text is
// not one.
std::optional<StyleSheet> parseCss(std::string_view css);

// Unknown tags are skipped with their text kept; entities &lt; &gt; &amp; &quot; &apos; &nbsp;
// and &#N; / &#xN; are decoded. With `styles`, each tag takes the style of its name, then of
// each of its classes.
std::vector<TextRun> htmlTextRuns(std::string_view html, const TextFormat& base, const StyleSheet* styles = nullptr);

}  // namespace lumigrab::swf
