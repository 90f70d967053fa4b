// Text fields (DefineEditText): a box, its text (plain or the HTML subset), font, colour and
// paragraph layout.
#pragma once

#include "movie.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumigrab::swf {

enum class TextAlign : std::uint8_t { Left, Right, Center, Justify };

struct EditText {
    Rect bounds;
    bool wordWrap = false;
    bool multiline = false;
    bool password = false;
    bool autoSize = false;
    bool border = false;
    bool html = false;
    bool useOutlines = false;  // draw with the embedded font's glyphs
    std::optional<std::uint16_t> fontId;
    std::string fontClass;
    double fontHeight = 240;  // twips
    Rgba color{0, 0, 0, 255};
    std::optional<std::uint16_t> maxLength;
    TextAlign align = TextAlign::Left;
    double leftMargin = 0;   // twips
    double rightMargin = 0;
    double indent = 0;
    double leading = 0;
    std::string variableName;
    std::string initialText;  // UTF-8
};

class BitReader;
// DefineEditText (37), after the id.
EditText readEditText(BitReader& in);

}  // namespace lumigrab::swf
