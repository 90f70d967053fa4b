// A text field's state as scripts of either language change it and the painter draws it: the
// box and settings (a copy of the movie's DefineEditText, or made by createTextField), the
// colours of its border and background, and the format its text takes.
#pragma once

#include "swf/html_text.h"
#include "swf/movie_data.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumigrab::player {

// What a format sets beyond swf::TextFormat: the paragraph's margins and spacing, in twips.
struct ParagraphFormat {
    double leftMargin = 0;
    double rightMargin = 0;
    double indent = 0;
    double leading = 0;
    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

struct FieldFormat {
    swf::TextFormat text;
    ParagraphFormat paragraph;
    friend bool operator==(const FieldFormat&, const FieldFormat&) = default;
};

enum class AutoSize : std::uint8_t { None, Left, Center, Right };

struct TextField {
    explicit TextField(swf::EditText edit) : character(std::move(edit)) {}

    // Always an EditText: the display object's character points here, so that bounds and
    // painting read the field as scripts left it.
    swf::Character character;
    swf::EditText& settings() { return std::get<swf::EditText>(character); }
    const swf::EditText& settings() const { return std::get<swf::EditText>(character); }

    swf::Rgba borderColor{0, 0, 0, 255};
    bool background = false;
    swf::Rgba backgroundColor{255, 255, 255, 255};
    AutoSize autoSize = AutoSize::None;
    bool selectable = true;
    bool condenseWhite = false;
    bool input = false;  // type "input"
    // The format of the whole text once a script set one; the field's own settings until then.
    std::optional<FieldFormat> format;
    // The text as runs of formats once a script formatted part of it (setTextFormat with a
    // range, replaceText); new text clears them.
    std::optional<std::vector<swf::TextRun>> runs;
    // The format new text takes (setNewTextFormat).
    std::optional<FieldFormat> newFormat;
    // The style sheet object scripts gave the field, by their engine's numbering, and its
    // styles as they were then: HTML text set later takes them.
    std::optional<std::size_t> styleSheetObject;
    std::optional<swf::StyleSheet> styles;
    // ActionScript 3 sizes a field to its text when its bounds are next read or drawn, not
    // at each change.
    bool sizePending = false;
    // The selected characters [begin, end), drawn highlighted while `showSelection` (the field
    // has the focus).
    std::size_t selectionBegin = 0;
    std::size_t selectionEnd = 0;
    bool showSelection = false;
    int scrollV = 1;  // the first line shown, from 1
    int scrollH = 0;  // pixels
};

// The format a field's settings give its text.
FieldFormat defaultFormat(const swf::Movie& movie, const swf::EditText& settings, bool html);

// The field's settings with a format's paragraph values in force.
swf::EditText withParagraph(swf::EditText settings, const ParagraphFormat& paragraph);

// A field createTextField makes: a box of that size at (0, 0), its text in the player's
// default face, 12 points, black.
swf::EditText scriptField(double widthTwips, double heightTwips);

// Cuts the run holding character `at` in two there, so that a range of formats starts on a run.
void splitRunsAt(std::vector<swf::TextRun>& runs, std::size_t at);

// The name scripts read for an alignment: "left", "right", "center" or "justify".
const char* alignName(swf::TextAlign align);

}  // namespace lumigrab::player
