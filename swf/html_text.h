// The text of a field as runs of one format each: plain text as one run, or the HTML subset
// fields accept (<p align>, <br>, <b>, <i>, <u>, <font face size color>, <a href>) parsed.
#pragma once

#include "edit_text.h"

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
// Unknown tags are skipped with their text kept; entities &lt; &gt; &amp; &quot; &apos; &nbsp;
// and &#N; / &#xN; are decoded.
std::vector<TextRun> htmlTextRuns(std::string_view html, const TextFormat& base);

}  // namespace lumigrab::swf
