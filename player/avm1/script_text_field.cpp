// Text fields as scripts make and change them: createTextField and removeTextField, the
// properties of fields, their formats (TextFormat, setTextFormat with ranges, setNewTextFormat)
// and replaceText. Their state is player/text_field.h, which the painter reads.
#include "player/player_error.h"
#include "player/text_field.h"
#include "player/text_layout.h"
#include "script_machine.h"
#include "swf/utf8.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// Gives scripts their view of text fields. Reads come from the field's TextField once one exists,
// and otherwise from the EditText character and the FieldText the field shows. The first write
// goes through editableField, which makes a TextField and points the object's character at that
// field's own copy. Formats live in runs of text: setTextFormat splits runs at the range's ends
// and restyles those inside, and replaceText rebuilds the runs around new text. After text or size
// changes, fitField resizes fields that size themselves, using the same layout fieldLayout charges
// steps for. Style sheets are objects holding copied styles, turned into swf::StyleSheet when a
// field takes them or gets new HTML text.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

// Undefined and null both count as not given, so either leaves a TextFormat member or a field's
// variable unset.
bool given(const Value& v) { return !std::holds_alternative<Undefined>(v) && !std::holds_alternative<Null>(v); }

swf::Rgba rgbOf(double n) {
    // Keeps the low 24 bits, and alpha is always 255. A non-finite number gives black, and -1
    // wraps to all ones, so white.
    const auto v = static_cast<std::uint32_t>(std::isfinite(n) ? static_cast<std::int64_t>(n) : 0);
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}

// Drops alpha: r 255, g 128, b 0 give 16744448.
double numberOf(swf::Rgba c) { return (c.r << 16) | (c.g << 8) | c.b; }

// An unknown name gives nothing, so applyFormat keeps the current alignment.
std::optional<swf::TextAlign> alignOf(const std::string& name) {
    if (name == "left") {
        return swf::TextAlign::Left;
    }
    if (name == "right") {
        return swf::TextAlign::Right;
    }
    if (name == "center") {
        return swf::TextAlign::Center;
    }
    if (name == "justify") {
        return swf::TextAlign::Justify;
    }
    return std::nullopt;
}

const char* autoSizeName(AutoSize a) {
    switch (a) {
    case AutoSize::Left: return "left";
    case AutoSize::Center: return "center";
    case AutoSize::Right: return "right";
    case AutoSize::None: break;
    }
    return "none";
}


// The joined text's size counts code points, which is how every range and length here is measured.
std::u32string joined(const std::vector<swf::TextRun>& runs) {
    std::u32string all;
    for (const swf::TextRun& run : runs) {
        all += run.text;
    }
    return all;
}

// Scripts read a field's paragraphs as ended by "\r".
std::string scriptText(std::u32string text) {
    std::ranges::replace(text, U'\n', U'\r');
    return swf::encodeUtf8(text);
}

}  // namespace

// The object's character must be an EditText, or std::get throws. After this, o.character points
// at the field's own settings, so changes through settings() are what gets drawn.
TextField& Machine::editableField(DisplayObject& o) {
    if (!o.field) {
        const auto& edit = std::get<swf::EditText>(*o.character);
        o.field = std::make_unique<TextField>(edit);
        // A bordered field of the movie is white inside its black border.
        o.field->background = edit.border;
        // The movie's autosize flag becomes sizing from the left edge.
        o.field->autoSize = edit.autoSize ? AutoSize::Left : AutoSize::None;
        o.character = &o.field->character;
    }
    return *o.field;
}

// A format set by a script wins; otherwise the default is worked out from the movie on every call,
// with the HTML flag taken from the shown text when there is some.
FieldFormat Machine::fieldFormat(const DisplayObject& o) const {
    const auto& edit = std::get<swf::EditText>(*o.character);
    if (o.field && o.field->format) {
        return *o.field->format;
    }
    return defaultFormat(root_.movie(), edit, o.text ? o.text->html : edit.html);
}

// Stored runs win. Otherwise the runs are parsed again on every call from the shown or initial
// text, with the field's format as the base, and a copy is returned either way.
std::vector<swf::TextRun> Machine::fieldRuns(const DisplayObject& o) const {
    if (o.field && o.field->runs) {
        return *o.field->runs;
    }
    const auto& edit = std::get<swf::EditText>(*o.character);
    const std::string& content = o.text ? o.text->value : edit.initialText;
    const bool html = o.text ? o.text->html : edit.html;
    const swf::TextFormat base = fieldFormat(o).text;
    return html ? swf::htmlTextRuns(content, base) : swf::plainTextRuns(content, base);
}

// Lays the field's text out as the painter does, a step per 64 characters.
TextLayout Machine::fieldLayout(const DisplayObject& o) {
    const auto& edit = std::get<swf::EditText>(*o.character);
    const std::vector<swf::TextRun> runs = fieldRuns(o);
    std::size_t chars = 0;
    for (const swf::TextRun& run : runs) {
        chars += run.text.size();
    }
    // 130 characters cost 3 steps.
    step(1 + chars / 64);
    TextMetrics metrics(root_.movie());
    metrics.preferFont(edit.fontId);
    const FieldFormat format = fieldFormat(o);
    return layoutText(withParagraph(edit, format.paragraph), runs, metrics);
}

// A field that sizes itself takes its text's size plus the gutter on each side: from its left
// edge, its centre or its right edge; one that wraps keeps its width.
void Machine::fitField(DisplayObject& o) {
    // Only a field that already has a TextField and sizes itself is changed.
    if (!o.field || o.field->autoSize == AutoSize::None) {
        return;
    }
    const TextLayout layout = fieldLayout(o);
    swf::EditText& edit = o.field->settings();
    // Twips are rounded and held to 0..1e9 so they fit the bounds' 32-bit integers.
    const auto clampTwips = [](double v) { return static_cast<std::int32_t>(std::clamp(std::round(v), 0.0, 1e9)); };
    if (!edit.wordWrap) {
        const std::int32_t width = clampTwips(layout.textWidth + 2 * kFieldGutter);
        const std::int32_t old = edit.bounds.xMax - edit.bounds.xMin;
        // With an old width of 2000 and a new width of 1200, right sizing shifts xMin by 800 so
        // the right edge stays put, and centre sizing shifts it by 400.
        const std::int32_t shift = o.field->autoSize == AutoSize::Right    ? old - width
                                   : o.field->autoSize == AutoSize::Center ? (old - width) / 2
                                                                           : 0;
        edit.bounds.xMin += shift;
        edit.bounds.xMax = edit.bounds.xMin + width;
    }
    // The height follows the text even when the field wraps.
    edit.bounds.yMax = edit.bounds.yMin + clampTwips(layout.textHeight + 2 * kFieldGutter);
}

std::optional<Value> Machine::fieldProperty(DisplayObject& o, const std::string& name) {
    const auto& edit = std::get<swf::EditText>(*o.character);
    const TextField* state = o.field.get();
    if (name == "textWidth" || name == "textHeight") {
        const TextLayout layout = fieldLayout(o);
        // Layout twips are rounded, then given in pixels.
        return std::round(name == "textWidth" ? layout.textWidth : layout.textHeight) / kTwipsPerPixel;
    }
    if (name == "maxscroll" || name == "bottomScroll") {
        // Lines past the box's height scroll into view one at a time.
        const TextLayout layout = fieldLayout(o);
        const double visible = edit.bounds.yMax - edit.bounds.yMin - 2 * kFieldGutter;
        std::size_t fit = 0;
        for (const LaidLine& line : layout.lines) {
            // The two gutter terms cancel, so each line's bottom, measured from the first line's
            // top, is compared with the box's height inside its gutters, with a small tolerance.
            if (line.top + line.ascent + line.descent - kFieldGutter - layout.lines.front().top + kFieldGutter >
                visible + 1e-6) {
                break;
            }
            ++fit;
        }
        // At least one line counts as visible, even in a box too short for it.
        fit = std::max<std::size_t>(fit, 1);
        const std::size_t lines = std::max<std::size_t>(layout.lines.size(), 1);
        if (name == "maxscroll") {
            // With 10 lines and 4 fitting, maxscroll is 7.
            return static_cast<double>(lines - std::min(lines, fit) + 1);
        }
        // With 10 lines and 4 fitting, scroll 1 gives 4 and scroll 7 gives 10.
        return static_cast<double>(std::min(lines, (state ? state->scrollV : 1) + fit - 1));
    }
    if (name == "text") {
        const bool html = o.text ? o.text->html : edit.html;
        // Plain text whose runs no script has changed is returned exactly as stored; otherwise the
        // runs' text is joined, with paragraph ends as "\r".
        if (!html && !(state && state->runs)) {
            return o.text ? o.text->value : edit.initialText;
        }
        return scriptText(joined(fieldRuns(o)));
    }
    if (name == "htmlText") {
        // The stored text is returned as it is, whether the field is HTML or not.
        return o.text ? o.text->value : edit.initialText;
    }
    if (name == "length") {
        return static_cast<double>(joined(fieldRuns(o)).size());
    }
    if (name == "html") {
        return edit.html;
    }
    if (name == "border") {
        return edit.border;
    }
    if (name == "borderColor") {
        // Before a TextField exists, the border reads black and the background white.
        return numberOf(state ? state->borderColor : swf::Rgba{0, 0, 0, 255});
    }
    if (name == "background") {
        // Matches editableField, where a bordered field starts with a background.
        return state ? state->background : edit.border;
    }
    if (name == "backgroundColor") {
        return numberOf(state ? state->backgroundColor : swf::Rgba{255, 255, 255, 255});
    }
    if (name == "textColor") {
        return numberOf(fieldFormat(o).text.color);
    }
    if (name == "embedFonts") {
        return edit.useOutlines;
    }
    if (name == "multiline") {
        return edit.multiline;
    }
    if (name == "wordWrap") {
        return edit.wordWrap;
    }
    if (name == "password") {
        return edit.password;
    }
    if (name == "autoSize") {
        return std::string(autoSizeName(state ? state->autoSize : edit.autoSize ? AutoSize::Left : AutoSize::None));
    }
    if (name == "selectable") {
        return state ? state->selectable : true;
    }
    if (name == "condenseWhite") {
        return state != nullptr && state->condenseWhite;
    }
    if (name == "type") {
        return std::string(state != nullptr && state->input ? "input" : "dynamic");
    }
    if (name == "variable") {
        // An empty variable name reads as null.
        return edit.variableName.empty() ? Value(Null{}) : Value(edit.variableName);
    }
    if (name == "maxChars") {
        // A field with no length limit reads null.
        return edit.maxLength ? Value(static_cast<double>(*edit.maxLength)) : Value(Null{});
    }
    if (name == "scroll") {
        return static_cast<double>(state ? state->scrollV : 1);
    }
    if (name == "styleSheet") {
        return state != nullptr && state->styleSheetObject ? Value(ObjectRef{*state->styleSheetObject})
                                                           : Value(Undefined{});
    }
    if (name == "hscroll") {
        return static_cast<double>(state ? state->scrollH : 0);
    }
    return std::nullopt;
}

bool Machine::setFieldProperty(DisplayObject& o, const std::string& name, const Value& value) {
    // kNames must stay sorted for binary_search, which the static_assert checks when compiling.
    static constexpr std::string_view kNames[] = {
        "_height", "_width", "autoSize", "background", "backgroundColor", "border", "borderColor",
        "condenseWhite", "embedFonts", "hscroll", "html", "htmlText", "multiline", "password",
        "scroll", "selectable", "styleSheet", "text", "textColor", "type", "variable", "wordWrap"};
    static_assert(std::ranges::is_sorted(kNames));
    // Any other name returns false before a TextField is made.
    if (!std::ranges::binary_search(kNames, std::string_view(name))) {
        return false;
    }
    TextField& field = editableField(o);
    swf::EditText& edit = field.settings();
    if (name == "text" || name == "htmlText") {
        std::string text = toString(value);
        // Text longer than kMaxScriptString ends the script.
        if (text.size() > kMaxScriptString) {
            throw Halt{};
        }
        step(text.size() / 64);
        // Only htmlText on an HTML field stores HTML; text always stores plain text.
        o.text = FieldText{std::move(text), name == "htmlText" && edit.html};
        // New text takes the format set for it, in place of the formats of the old.
        field.runs.reset();
        // A format from setNewTextFormat becomes the whole field's format.
        if (field.newFormat) {
            field.format = field.newFormat;
        }
        // With a style sheet, the styles are read again from the sheet object now, so changes made
        // to it since it was attached take effect. Without a sheet, runs stay empty and fieldRuns
        // parses the text on each read.
        if (o.text->html && field.styleSheetObject) {
            field.styles = styleSheetOf(*field.styleSheetObject);
            field.runs = swf::htmlTextRuns(o.text->value, fieldFormat(o).text, &*field.styles);
        }
        fitField(o);
    } else if (name == "_width" || name == "_height") {
        // A field's width and height are its box's: the text keeps its size.
        const double v = toNumber(value);
        if (std::isfinite(v)) {
            // Negative sizes become 0; a non-finite value changes nothing.
            const std::int32_t twips = std::max(0, toTwips(v));
            if (name == "_width") {
                edit.bounds.xMax = edit.bounds.xMin + twips;
            } else {
                edit.bounds.yMax = edit.bounds.yMin + twips;
            }
        }
    } else if (name == "html") {
        edit.html = toBool(value);
    } else if (name == "border") {
        edit.border = toBool(value);
    } else if (name == "borderColor") {
        field.borderColor = rgbOf(toNumber(value));
    } else if (name == "background") {
        field.background = toBool(value);
    } else if (name == "backgroundColor") {
        field.backgroundColor = rgbOf(toNumber(value));
    } else if (name == "textColor") {
        // The new colour goes into the field's format and into every stored run.
        FieldFormat f = fieldFormat(o);
        f.text.color = rgbOf(toNumber(value));
        field.format = f;
        if (field.runs) {
            for (swf::TextRun& run : *field.runs) {
                run.format.color = f.text.color;
            }
        }
    } else if (name == "embedFonts") {
        edit.useOutlines = toBool(value);
    } else if (name == "multiline") {
        edit.multiline = toBool(value);
    } else if (name == "wordWrap") {
        edit.wordWrap = toBool(value);
    } else if (name == "password") {
        edit.password = toBool(value);
    } else if (name == "autoSize") {
        // true means left and false means none. Any string other than left, center or right turns
        // sizing off.
        const std::string v = std::holds_alternative<bool>(value) ? (toBool(value) ? "left" : "none") : toString(value);
        field.autoSize = v == "left" ? AutoSize::Left : v == "center" ? AutoSize::Center : v == "right" ? AutoSize::Right : AutoSize::None;
        // The character's flag is kept in step with the field's sizing.
        edit.autoSize = field.autoSize != AutoSize::None;
        fitField(o);
    } else if (name == "selectable") {
        field.selectable = toBool(value);
    } else if (name == "condenseWhite") {
        field.condenseWhite = toBool(value);
    } else if (name == "type") {
        // Any type other than "input" makes the field dynamic.
        field.input = toString(value) == "input";
    } else if (name == "variable") {
        // Null or undefined unbinds the field from its variable.
        edit.variableName = given(value) ? toString(value) : std::string();
    } else if (name == "styleSheet") {
        const auto* sheet = std::get_if<ObjectRef>(&value);
        // Only a StyleSheet object is taken; anything else removes the sheet. Runs already stored
        // keep their formats until new text is set.
        if (sheet != nullptr && s_.objects[sheet->index].kind == ObjectKind::StyleSheet) {
            // A field with a style sheet reads its text as HTML.
            field.styleSheetObject = sheet->index;
            field.styles = styleSheetOf(sheet->index);
            edit.html = true;
        } else {
            field.styleSheetObject.reset();
            field.styles.reset();
        }
    } else if (name == "scroll") {
        // scroll is held to 1..65535 and hscroll to 0..1e6.
        field.scrollV = static_cast<int>(std::clamp(toNumber(value), 1.0, 65535.0));
    } else if (name == "hscroll") {
        field.scrollH = static_cast<int>(std::clamp(toNumber(value), 0.0, 1e6));
    }
    // A handled name returns true even when its value changed nothing.
    return true;
}

// A TextFormat is an object like any other whose members name the format; those left null
// change nothing when it is applied.
Value Machine::newTextFormat(const std::vector<Value>& args) {
    static constexpr const char* kArguments[] = {"font",     "size",       "color",       "bold",   "italic",
                                                 "underline", "url",       "target",      "align",  "leftMargin",
                                                 "rightMargin", "indent", "leading"};
    static constexpr const char* kOthers[] = {"blockIndent", "bullet", "kerning", "letterSpacing", "tabStops"};
    const ObjectRef made = newObject(ObjectKind::TextFormat);
    // The 13 constructor arguments are taken by position, and a missing, undefined or null one
    // becomes null.
    for (std::size_t i = 0; i < std::size(kArguments); ++i) {
        setObjectMember(made.index, kArguments[i], given(argument(args, i)) ? argument(args, i) : Value(Null{}));
    }
    // These members are never set by the constructor, so they start null.
    for (const char* name : kOthers) {
        setObjectMember(made.index, name, Null{});
    }
    return made;
}

Value Machine::formatObject(const FieldFormat& f) {
    const swf::TextFormat& t = f.text;
    // Twips become pixels, target is always empty, and alignment is given by its name.
    const std::vector<Value> args = {t.face,
                                     t.size / kTwipsPerPixel,
                                     numberOf(t.color),
                                     t.bold,
                                     t.italic,
                                     t.underline,
                                     t.url,
                                     std::string(),
                                     std::string(alignName(t.align)),
                                     f.paragraph.leftMargin / kTwipsPerPixel,
                                     f.paragraph.rightMargin / kTwipsPerPixel,
                                     f.paragraph.indent / kTwipsPerPixel,
                                     f.paragraph.leading / kTwipsPerPixel};
    const Value made = newTextFormat(args);
    const std::size_t index = std::get<ObjectRef>(made).index;
    // blockIndent and bullet are always reported as 0 and false.
    setObjectMember(index, "blockIndent", 0.0);
    setObjectMember(index, "bullet", false);
    setObjectMember(index, "kerning", t.kerning);
    setObjectMember(index, "letterSpacing", t.letterSpacing / kTwipsPerPixel);
    return made;
}

// The members of a TextFormat set in `format`; a value of the wrong kind changes nothing.
void Machine::applyFormat(const Value& object, FieldFormat& f) {
    // Anything but an object changes nothing.
    if (!std::holds_alternative<ObjectRef>(object)) {
        return;
    }
    const auto member = [&](const char* name) { return getMember(object, name); };
    const auto number = [&](const char* name, double& into, double scale) {
        const Value v = member(name);
        if (given(v) && std::isfinite(toNumber(v))) {
            // Numbers are held to ±1e6 before scaling, so a size of 12 becomes 12 pixels in twips.
            into = std::clamp(toNumber(v), -1e6, 1e6) * scale;
        }
    };
    const auto flag = [&](const char* name, bool& into) {
        if (const Value v = member(name); given(v)) {
            into = toBool(v);
        }
    };
    swf::TextFormat& t = f.text;
    if (const Value v = member("font"); given(v)) {
        t.face = toString(v);
    }
    number("size", t.size, kTwipsPerPixel);
    // A negative size becomes 0.
    t.size = std::max(0.0, t.size);
    if (const Value v = member("color"); given(v)) {
        t.color = rgbOf(toNumber(v));
    }
    flag("bold", t.bold);
    flag("italic", t.italic);
    flag("underline", t.underline);
    flag("kerning", t.kerning);
    if (const Value v = member("url"); given(v)) {
        t.url = toString(v);
    }
    if (const Value v = member("align"); given(v)) {
        // An unknown alignment name keeps the current alignment.
        t.align = alignOf(toString(v)).value_or(t.align);
    }
    number("letterSpacing", t.letterSpacing, kTwipsPerPixel);
    number("leftMargin", f.paragraph.leftMargin, kTwipsPerPixel);
    number("rightMargin", f.paragraph.rightMargin, kTwipsPerPixel);
    number("indent", f.paragraph.indent, kTwipsPerPixel);
    number("leading", f.paragraph.leading, kTwipsPerPixel);
}

std::optional<Value> Machine::callFieldMethod(const DisplayPath& path, const std::string& name,
                                              const std::vector<Value>& args) {
    // A path that resolves to nothing, or to an object that is not a field, gives nothing, apart
    // from createTextField on a sprite.
    const auto clip = resolve(root_, path);
    if (!clip) {
        return std::nullopt;
    }
    if (name == "createTextField" && clip->timeline != nullptr) {
        return createTextField(*clip->timeline, path, args);
    }
    DisplayObject* o = clip->object;
    if (fieldOf(o) == nullptr) {
        return std::nullopt;
    }
    if (name == "removeTextField") {
        // Only fields made by scripts are removed. Each is erased from its parent's list by its
        // depth, the path's last step.
        if (o->madeByScript) {
            if (const auto parent = resolve(root_, DisplayPath(path.begin(), path.end() - 1)); parent && parent->list) {
                parent->list->erase(path.back());
            }
        }
        return Value(Undefined{});
    }
    if (name == "getNewTextFormat") {
        // With no format set for new text, the field's current format is reported.
        return formatObject(o->field && o->field->newFormat ? *o->field->newFormat : fieldFormat(*o));
    }
    if (name == "setNewTextFormat") {
        // Each call starts from the last new-text format, so successive calls add up.
        FieldFormat f = o->field && o->field->newFormat ? *o->field->newFormat : fieldFormat(*o);
        applyFormat(argument(args, 0), f);
        editableField(*o).newFormat = f;
        return Value(Undefined{});
    }
    if (name == "getTextFormat") {
        return getTextFormat(*o, args);
    }
    if (name == "setTextFormat") {
        setTextFormat(*o, args);
        return Value(Undefined{});
    }
    if (name == "replaceText") {
        replaceText(*o, args);
        return Value(Undefined{});
    }
    if (name == "getDepth") {
        // Depths are stored 16384 higher, so a stored 16400 reads 16.
        return path.empty() ? Value(Undefined{}) : Value(static_cast<double>(path.back()) - 16384);
    }
    return std::nullopt;
}

// createTextField(name, depth, x, y, width, height): an empty field at that depth of the
// sprite, returned from version 8 on.
Value Machine::createTextField(TimelinePlayer& parent, const DisplayPath& path, const std::vector<Value>& args) {
    // x, y, width and height come from arguments 2 to 5; any non-finite one becomes 0.
    double v[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = toNumber(argument(args, i + 2));
        if (!std::isfinite(v[i])) {
            v[i] = 0;
        }
    }
    // Script depths from -16384 to 49151 are accepted; any other depth makes nothing.
    const double depth = std::trunc(toNumber(argument(args, 1))) + 16384;
    if (!(depth >= 0 && depth <= 65535)) {
        return Undefined{};
    }
    step(1 + parent.objects().size() / 64);
    const auto d = static_cast<std::uint16_t>(depth);
    try {
        auto field = std::make_unique<TextField>(
            scriptField(std::max(0, toTwips(v[2])), std::max(0, toTwips(v[3]))));
        DisplayObject& made = parent.attachField(std::move(field), d, toString(argument(args, 0)));
        made.matrix.tx = toTwips(v[0]);
        made.matrix.ty = toTwips(v[1]);
    } catch (const PlayerError&) {
        throw Halt{};
    }
    DisplayPath made = path;
    made.push_back(d);
    return s_.version >= 8 ? Value(ClipRef{std::move(made)}) : Value(Undefined{});
}

// The range scripts give as (begin, end): the whole text when none, one character for one.
std::pair<std::size_t, std::size_t> Machine::fieldRange(std::size_t length, const std::vector<Value>& args,
                                                        std::size_t given) const {
    const auto at = [&](std::size_t i) {
        const double n = toNumber(args[i]);
        // Each end is held to 0..length, and a non-finite one becomes 0.
        return std::isfinite(n) ? static_cast<std::size_t>(std::clamp(n, 0.0, static_cast<double>(length))) : 0;
    };
    if (given == 0) {
        return {0, length};
    }
    const std::size_t begin = at(0);
    // One argument selects one character: begin 3 in 10 characters gives (3, 4), and begin 10
    // gives (10, 10).
    const std::size_t end = given >= 2 ? at(1) : std::min(begin + 1, length);
    // An end before begin gives an empty range at begin.
    return {begin, std::max(begin, end)};
}

Value Machine::getTextFormat(const DisplayObject& o, const std::vector<Value>& args) {
    const std::vector<swf::TextRun> runs = fieldRuns(o);
    const std::size_t length = joined(runs).size();
    // Only the first two arguments are read as the range.
    const auto [begin, end] = fieldRange(length, args, std::min<std::size_t>(args.size(), 2));
    // f starts as the field's format, so a field with no runs reports that format.
    FieldFormat f = fieldFormat(o);
    std::size_t start = 0;
    for (const swf::TextRun& run : runs) {
        if (start + run.text.size() > begin || begin == length) {
            f.text = run.format;
            if (start < end || begin == length) {
                break;
            }
        }
        start += run.text.size();
    }
    return formatObject(f);
}

void Machine::setTextFormat(DisplayObject& o, const std::vector<Value>& args) {
    if (args.empty()) {
        return;
    }
    // The format is always the last argument, and any before it give the range.
    const Value& format = args.back();
    std::vector<swf::TextRun> runs = fieldRuns(o);
    const std::size_t length = joined(runs).size();
    const auto [begin, end] = fieldRange(length, args, args.size() - 1);
    TextField& field = editableField(o);
    step(runs.size());
    // A range over the whole text also sets the field's format, which new text and empty fields
    // use.
    if (begin == 0 && end == length) {
        FieldFormat whole = fieldFormat(o);
        applyFormat(format, whole);
        field.format = whole;
    }
    // Splitting at both ends leaves each run wholly inside or outside the range: "hello" with
    // range (1, 3) becomes "h", "el" and "lo", and only "el" is restyled.
    splitRunsAt(runs, begin);
    splitRunsAt(runs, end);
    std::size_t start = 0;
    for (swf::TextRun& run : runs) {
        if (start >= begin && start + run.text.size() <= end && !run.text.empty()) {
            // Each run keeps only the text part of the applied format; paragraph members take
            // effect only through the whole-text path above.
            FieldFormat f{run.format, {}};
            applyFormat(format, f);
            run.format = f.text;
        }
        start += run.text.size();
    }
    // Once stored, these runs are what fieldRuns returns.
    field.runs = std::move(runs);
    fitField(o);
}

// replaceText(begin, end, text): the characters between replaced, taking the format of the
// first one replaced.
void Machine::replaceText(DisplayObject& o, const std::vector<Value>& args) {
    // Fewer than three arguments change nothing.
    if (args.size() < 3) {
        return;
    }
    std::vector<swf::TextRun> runs = fieldRuns(o);
    const std::size_t length = joined(runs).size();
    const auto [begin, end] = fieldRange(length, args, 2);
    const std::string added = toString(args[2]);
    // A result that could pass kMaxScriptString ends the script.
    if (added.size() + length > kMaxScriptString) {
        throw Halt{};
    }
    step(added.size() / 64 + runs.size());
    std::u32string text = swf::decodeUtf8(added, swf::MalformedByte::Itself);
    // Runs end paragraphs with "\n"; scriptText turns them back into "\r".
    std::ranges::replace(text, U'\r', U'\n');
    splitRunsAt(runs, begin);
    splitRunsAt(runs, end);
    std::vector<swf::TextRun> out;
    std::size_t start = 0;
    bool inserted = false;
    // The new text goes in at most once; empty text adds no run but still counts as placed.
    const auto insert = [&](const swf::TextFormat& f) {
        if (!inserted && !text.empty()) {
            out.push_back({text, f});
        }
        inserted = true;
    };
    for (swf::TextRun& run : runs) {
        const std::size_t size = run.text.size();
        // The first run inside the range is replaced by the new text in its format; the other runs
        // inside are dropped.
        if (start >= begin && start + size <= end && size > 0) {
            insert(run.format);
        } else {
            // For an empty range the new text goes before the first run after it. "abcdef" with
            // range (2, 2) becomes "ab", then the new text in the format of "cdef", then "cdef".
            if (start >= end) {
                insert(run.format);
            }
            out.push_back(std::move(run));
        }
        start += size;
    }
    // A range at the end appends with the last run's format, or the field's format when there are
    // no runs.
    insert(runs.empty() ? fieldFormat(o).text : runs.back().format);
    TextField& field = editableField(o);
    field.runs = std::move(out);
    // The shown text becomes plain text holding the joined runs, with "\r" paragraph ends.
    o.text = FieldText{scriptText(joined(*field.runs)), false};
    fitField(o);
}

// TextFormat.getTextExtent(text, width): the text laid out on one line in the format (or
// wrapped at `width`), and the box a field would need to show it.
Value Machine::textExtent(const Value& format, const std::vector<Value>& args) {
    FieldFormat f;
    // The face applies when the format names no font.
    f.text.face = "Times New Roman";
    applyFormat(format, f);
    const std::string text = toString(argument(args, 0));
    if (text.size() > kMaxScriptString) {
        throw Halt{};
    }
    step(1 + text.size() / 64);
    swf::EditText edit = withParagraph(scriptField(0, 0), f.paragraph);
    const double width = toNumber(argument(args, 1));
    // A positive, finite width wraps the text at that many pixels.
    if (std::isfinite(width) && width > 0) {
        edit.wordWrap = true;
        edit.bounds.xMax = toTwips(width);
    }
    const std::string face = toString(getMember(format, "font"));
    // Outlines are used when any font in the movie has outlines and the name the format gives.
    edit.useOutlines = std::ranges::any_of(root_.movie().characters, [&](const auto& entry) {
        const auto* font = std::get_if<swf::Font>(&entry.second);
        return font != nullptr && font->hasOutlines() && font->name == face;
    });
    TextMetrics metrics(root_.movie());
    const TextLayout layout = layoutText(edit, swf::plainTextRuns(text, f.text), metrics);
    const auto [ascent, descent] = metrics.extents(f.text, edit.useOutlines);
    const ObjectRef made = newObject(ObjectKind::Plain);
    // Twips are rounded, then given in pixels.
    const auto px = [](double twips) { return std::round(twips) / kTwipsPerPixel; };
    setObjectMember(made.index, "width", px(layout.textWidth));
    setObjectMember(made.index, "height", px(layout.textHeight));
    setObjectMember(made.index, "ascent", px(ascent));
    setObjectMember(made.index, "descent", px(descent));
    // The box adds a gutter on each side of the text.
    setObjectMember(made.index, "textFieldWidth", px(layout.textWidth + 2 * kFieldGutter));
    setObjectMember(made.index, "textFieldHeight", px(layout.textHeight + 2 * kFieldGutter));
    return made;
}

// A style is kept as a copy, so that changing the object given changes nothing until it is
// given again.
Value Machine::callStyleSheetMethod(ObjectRef sheet, const std::string& name, const std::vector<Value>& args) {
    const auto copyOf = [&](const Value& from) -> Value {
        const auto* ref = std::get_if<ObjectRef>(&from);
        // Anything but an object copies to null.
        if (ref == nullptr) {
            return Null{};
        }
        const ObjectRef made = newObject(ObjectKind::Plain);
        // One level of members is copied into a new plain object.
        const std::map<std::string, Value> members = s_.objects[ref->index].members;
        step(members.size());
        for (const auto& [key, v] : members) {
            setObjectMember(made.index, key, v);
        }
        return made;
    };
    if (name == "setStyle") {
        const std::string selector = toString(argument(args, 0));
        // An undefined or null style removes the selector.
        if (given(argument(args, 1))) {
            setObjectMember(sheet.index, selector, copyOf(argument(args, 1)));
        } else {
            forget(s_.objects[sheet.index].members, selector, selector.size());
        }
        return Undefined{};
    }
    if (name == "getStyle") {
        const auto& members = s_.objects[sheet.index].members;
        const auto found = members.find(toString(argument(args, 0)));
        // getStyle also returns a copy, so changing the result leaves the sheet alone.
        return found == members.end() ? Value(Null{}) : copyOf(found->second);
    }
    if (name == "getStyleNames") {
        std::vector<Value> names;
        for (const auto& [key, v] : s_.objects[sheet.index].members) {
            names.emplace_back(key);
        }
        step(names.size());
        return newArray(std::move(names));
    }
    if (name == "clear") {
        while (!s_.objects[sheet.index].members.empty()) {
            // The key is copied before forget erases it, and the first member is read again each
            // time.
            const std::string key = s_.objects[sheet.index].members.begin()->first;
            forget(s_.objects[sheet.index].members, key, key.size());
        }
        return Undefined{};
    }
    if (name == "parseCSS") {
        const std::string css = toString(argument(args, 0));
        step(css.size() / 64);
        const std::optional<swf::StyleSheet> parsed = swf::parseCss(css);
        if (!parsed) {
            // CSS that fails to parse returns false and leaves the sheet unchanged. Parsed
            // selectors replace their styles, and other selectors stay.
            return false;
        }
        for (const auto& [selector, properties] : *parsed) {
            const ObjectRef style = newObject(ObjectKind::Plain);
            for (const auto& [key, v] : properties) {
                setObjectMember(style.index, key, v);
            }
            setObjectMember(sheet.index, selector, style);
        }
        return true;
    }
    return Undefined{};
}

swf::StyleSheet Machine::styleSheetOf(std::size_t sheet) {
    swf::StyleSheet out;
    const std::map<std::string, Value> styles = s_.objects[sheet].members;
    for (const auto& [selector, style] : styles) {
        const auto* ref = std::get_if<ObjectRef>(&style);
        // Members that are not objects add no style.
        if (ref == nullptr) {
            continue;
        }
        swf::StyleProperties& into = out[selector];
        const std::map<std::string, Value> properties = s_.objects[ref->index].members;
        step(properties.size());
        for (const auto& [key, v] : properties) {
            // Every property value is kept as a string.
            into[key] = toString(v);
        }
    }
    return out;
}

}  // namespace lumigrab::player::avm1
