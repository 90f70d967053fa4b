// flash.text.TextField: the field's state is player/text_field.h, as for ActionScript 1/2, so
// that the painter draws both alike. A field a timeline places starts from its DefineEditText;
// `new TextField()` from an empty box of 100 by 100 pixels.
#include "text_classes.h"

#include "player/avm2/display/display_classes.h"
#include "player/text_field.h"
#include "player/text_layout.h"
#include "swf/utf8.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace lumigrab::player::avm2::text {
namespace {

using display::DisplayNode;

// A missing argument reads as undefined.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The node's field state, made from what it shows the first time it is needed.
TextField* fieldOf(Machine& vm, Value self) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) return nullptr;
    // The field state is created lazily on first use. A node placed by a timeline copies its
    // DefineEditText; any other node gets a scripted field of 2000 by 2000 twips.
    if (!n->field) {
        const auto* edit = n->character != nullptr ? std::get_if<swf::EditText>(n->character) : nullptr;
        n->field = std::make_unique<TextField>(edit != nullptr ? *edit : scriptField(2000, 2000));
        n->field->background = edit != nullptr && edit->border;
        n->field->autoSize = edit != nullptr && edit->autoSize ? AutoSize::Left : AutoSize::None;
        // The node's character is repointed at the field's own EditText, so contentOf, isHtml and
        // every settings() change see the same record. Both of them use std::get on it, so they
        // may run only after fieldOf has succeeded.
        n->character = &n->field->character;
    }
    return n->field.get();
}

// Builds the field state at construction, so a new TextField has its box before any property is
// read.
Value fieldInit(Machine& vm, Value self, std::span<const Value>) {
    display::ensureNode<DisplayNode>(vm, self);
    fieldOf(vm, self);
    return Value();
}

Value str(Machine& vm, const std::string& s) { return Value::string(vm.intern(s)); }

// Text a script set wins over the EditText's initial text.
std::string contentOf(const DisplayNode& n) {
    const auto& edit = std::get<swf::EditText>(*n.character);
    return n.text ? n.text->value : edit.initialText;
}

bool isHtml(const DisplayNode& n) {
    return n.text ? n.text->html : std::get<swf::EditText>(*n.character).html;
}

// The format new text takes: defaultTextFormat once a script set it, else the format the
// field's own settings give.
FieldFormat newTextFormat(Machine& vm, const DisplayNode& n, const TextField& f) {
    // Precedence: a defaultTextFormat a script set, then the format setText or htmlText stored,
    // then one worked out from the field's settings. Without a movie the result is a
    // default-constructed format.
    if (f.newFormat) return *f.newFormat;
    if (f.format) return *f.format;
    const swf::Movie* movie = display::world(vm).movie;
    if (movie == nullptr) return {};
    return defaultFormat(*movie, f.settings(), isHtml(n));
}

// Unlike newTextFormat, this prefers the field's stored whole format over defaultTextFormat.
FieldFormat wholeFormat(Machine& vm, const DisplayNode& n, const TextField& f) {
    return f.format ? *f.format : newTextFormat(vm, n, f);
}

// The text as runs of formats, as the painter lays them out.
std::vector<swf::TextRun> runsOf(Machine& vm, const DisplayNode& n, const TextField& f) {
    // Returns the cached runs once setText, appendText or setTextFormat have made them. Otherwise
    // the runs are parsed again from the content on every call. Callers get a copy, and changes to
    // it last only if assigned back to f.runs.
    if (f.runs) return *f.runs;
    const swf::TextFormat base = wholeFormat(vm, n, f).text;
    const std::string content = contentOf(n);
    return isHtml(n) ? swf::htmlTextRuns(content, base) : swf::plainTextRuns(content, base);
}

std::u32string joined(const std::vector<swf::TextRun>& runs) {
    std::u32string all;
    for (const swf::TextRun& run : runs) all += run.text;
    return all;
}

// Lays out without settling a pending size, which lets fit call it without going round in a loop.
// With no movie the layout is empty: no lines and zero size.
TextLayout layoutOnce(Machine& vm, const DisplayNode& n, const TextField& f) {
    const swf::Movie* movie = display::world(vm).movie;
    if (movie == nullptr) return {};
    TextMetrics metrics(*movie);
    metrics.preferFont(f.settings().fontId);
    return layoutText(withParagraph(f.settings(), wholeFormat(vm, n, f).paragraph), runsOf(vm, n, f), metrics);
}

// A field that sizes itself takes its text's size plus the gutter on each side, from its left
// edge, its centre or its right edge; one that wraps keeps its width.
void fit(Machine& vm, const DisplayNode& n, TextField& f) {
    // The flag is cleared first, and fit uses layoutOnce, so sizing never starts itself again. For
    // example, with text 1000 twips wide, a gutter g, an old width of 2000 and autoSize right, the
    // new width is 1000+2g. The shift is 1000-2g, so the right edge stays where it was. Centre
    // halves the shift, with integer division.
    f.sizePending = false;
    if (f.autoSize == AutoSize::None) return;
    const TextLayout layout = layoutOnce(vm, n, f);
    swf::EditText& edit = f.settings();
    // Rounds to whole twips and clamps to 0 through 1e9, so negative or huge layout sizes fit an
    // int32.
    const auto twips = [](double v) { return static_cast<std::int32_t>(std::clamp(std::round(v), 0.0, 1e9)); };
    if (!edit.wordWrap) {
        const std::int32_t width = twips(layout.textWidth + 2 * kFieldGutter);
        const std::int32_t old = edit.bounds.xMax - edit.bounds.xMin;
        const std::int32_t shift = f.autoSize == AutoSize::Right    ? old - width
                                   : f.autoSize == AutoSize::Center ? (old - width) / 2
                                                                    : 0;
        edit.bounds.xMin += shift;
        edit.bounds.xMax = edit.bounds.xMin + width;
    }
    // The height is refitted even when wordWrap keeps the width.
    edit.bounds.yMax = edit.bounds.yMin + twips(layout.textHeight + 2 * kFieldGutter);
}

// What changes the text's size marks the field; reading its geometry sizes it.
void changed(TextField& f) { f.sizePending = f.autoSize != AutoSize::None; }

// Fits only when a change marked the field; otherwise the box stays as it is.
void settle(Machine& vm, const DisplayNode& n, TextField& f) {
    if (f.sizePending) fit(vm, n, f);
}

// Settling first means the lines are laid out in the fitted box, whose width can change where
// lines wrap.
TextLayout layoutOf(Machine& vm, const DisplayNode& n, TextField& f) {
    settle(vm, n, f);
    return layoutOnce(vm, n, f);
}

// New content in the format new text takes; HTML takes the field's style sheet.
void setContent(Machine& vm, DisplayNode& n, TextField& f, std::string value, bool html) {
    // The format is worked out before the content is replaced and is then stored as the field's
    // whole format. Later reads of newTextFormat return it unless defaultTextFormat was set. The
    // style sheet is applied only to HTML.
    const FieldFormat format = newTextFormat(vm, n, f);
    f.format = format;
    f.runs = html ? swf::htmlTextRuns(value, format.text, f.styles ? &*f.styles : nullptr)
                  : swf::plainTextRuns(value, format.text);
    n.text = FieldText{std::move(value), html};
    changed(f);
}

// Scripts see paragraph breaks as \r, so each \n in the runs is turned into one.
std::string scriptText(std::u32string text) {
    std::ranges::replace(text, U'\n', U'\r');
    return swf::encodeUtf8(text);
}

Value getText(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    // For plain text whose runs were never cached, the stored content is returned as it is, with
    // no \n to \r conversion. Otherwise the text comes from the runs, which leaves out HTML
    // markup.
    if (!f->runs && !isHtml(*n)) return str(vm, contentOf(*n));
    return str(vm, scriptText(joined(runsOf(vm, *n, *f))));
}

Value setText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    setContent(vm, *n, *f, vm.toString(arg(a, 0)), false);
    return Value();
}

// The added text is plain and takes the format new text takes; earlier runs keep their formats.
// The node's content becomes the joined plain text, so htmlText afterwards returns that text with
// no markup. The field's whole format is not changed.
Value appendText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    std::vector<swf::TextRun> runs = runsOf(vm, *n, *f);
    const std::string added = vm.toString(arg(a, 0));
    for (swf::TextRun& run : swf::plainTextRuns(added, newTextFormat(vm, *n, *f).text)) runs.push_back(std::move(run));
    n->text = FieldText{scriptText(joined(runs)), false};
    f->runs = std::move(runs);
    changed(*f);
    return Value();
}

Value getHtmlText(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    // fieldOf runs first so that contentOf finds the EditText on the node. For text set as plain,
    // this returns that plain text.
    if (n == nullptr || fieldOf(vm, self) == nullptr) return Value();
    return str(vm, contentOf(*n));
}

Value setHtmlText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    setContent(vm, *n, *f, vm.toString(arg(a, 0)), true);
    return Value();
}

Value getDefaultTextFormat(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::null();
    // Returns a new object each time, so editing it changes nothing until it is assigned back.
    return formatObject(vm, newTextFormat(vm, *n, *f));
}

Value setDefaultTextFormat(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    // Starts from the current format and lays over it only the members the object sets, so members
    // left null keep their earlier values. Text already in the field keeps its format.
    FieldFormat format = newTextFormat(vm, *n, *f);
    applyFormat(vm, arg(a, 0), format);
    f->newFormat = format;
    return Value();
}

// The range scripts give as (begin, end): the whole text when none, one character for one.
std::pair<std::size_t, std::size_t> rangeOf(Machine& vm, std::size_t length, std::span<const Value> a) {
    // An argument that is undefined, NaN, infinite or negative takes the fallback. Other values
    // are clamped to the length and truncated.
    const auto at = [&](std::size_t i, std::size_t fallback) {
        if (i >= a.size() || a[i].isUndefined()) return fallback;
        const double v = vm.toNumber(a[i]);
        if (!std::isfinite(v) || v < 0) return fallback;
        return static_cast<std::size_t>(std::min(v, static_cast<double>(length)));
    };
    const std::size_t begin = at(0, 0);
    // End defaults to one past begin only when the first argument is given and non-negative;
    // otherwise it is the whole length. So () gives [0,len), (3) gives [3,4), (-1) gives [0,len),
    // and (5,2) gives the empty [5,5) through the max below.
    const std::size_t end = at(1, a.size() >= 1 && !a[0].isUndefined() && vm.toNumber(a[0]) >= 0
                                      ? std::min(begin + 1, length) : length);
    return {begin, std::max(begin, end)};
}

// Collects the format of each run that overlaps the range, and formatObject nulls any member they
// disagree on. For example, runs "ab" in bold and "cd" in plain, read over [1,3), give null for
// bold. Paragraph members always come from the whole field.
Value getTextFormat(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::null();
    const std::vector<swf::TextRun> runs = runsOf(vm, *n, *f);
    const std::size_t length = joined(runs).size();
    const auto [begin, end] = rangeOf(vm, length, a);
    std::vector<const swf::TextFormat*> formats;
    std::size_t start = 0;
    for (const swf::TextRun& run : runs) {
        const std::size_t stop = start + run.text.size();
        if (stop > begin && start < end) formats.push_back(&run.format);
        start = stop;
    }
    const FieldFormat whole = wholeFormat(vm, *n, *f);
    // An empty range, such as one at the end of the text, reads the last run's format, or the
    // whole format when there is no text.
    if (formats.empty()) formats.push_back(runs.empty() ? &whole.text : &runs.back().format);
    return formatObject(vm, whole.paragraph, formats);
}

Value setTextFormat(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr || a.empty()) return Value();
    const Value format = a[0];
    // Null or undefined throws; a call with no arguments returns without change. The range
    // arguments start after the format.
    if (format.isNullish()) vm.throwError("TypeError", "Parameter format must be non-null.");
    std::vector<swf::TextRun> runs = runsOf(vm, *n, *f);
    const std::size_t length = joined(runs).size();
    const auto [begin, end] = rangeOf(vm, length, a.subspan(1));
    FieldFormat whole = wholeFormat(vm, *n, *f);
    // Paragraph settings hold for the whole field here.
    applyFormat(vm, format, whole);
    // The field's text format is kept, or taken from the whole format when it has none, and the
    // new paragraph settings replace the old. Character settings therefore reach only the range,
    // while paragraph settings reach every line.
    f->format = FieldFormat{f->format ? f->format->text : whole.text, whole.paragraph};
    // Splitting at both ends makes the range boundaries fall between runs, so each run is either
    // wholly inside the range or wholly outside it.
    splitRunsAt(runs, begin);
    splitRunsAt(runs, end);
    std::size_t start = 0;
    for (swf::TextRun& run : runs) {
        if (start >= begin && start + run.text.size() <= end && !run.text.empty()) {
            // The run's format is wrapped in a FieldFormat so that applyFormat can be reused. The
            // paragraph part is thrown away.
            FieldFormat changed{run.format, {}};
            applyFormat(vm, format, changed);
            run.format = changed.text;
        }
        start += run.text.size();
    }
    f->runs = std::move(runs);
    changed(*f);
    return Value();
}

Value getAutoSize(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    const AutoSize s = f == nullptr ? AutoSize::None : f->autoSize;
    return str(vm, s == AutoSize::Left ? "left" : s == AutoSize::Center ? "center" : s == AutoSize::Right ? "right" : "none");
}

Value setAutoSize(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    const std::string v = vm.toString(arg(a, 0));
    // Only the four lowercase words are accepted; any other value reaches the ArgumentError.
    if (v == "none") f->autoSize = AutoSize::None;
    else if (v == "left") f->autoSize = AutoSize::Left;
    else if (v == "center") f->autoSize = AutoSize::Center;
    else if (v == "right") f->autoSize = AutoSize::Right;
    else vm.throwError("ArgumentError", "Parameter autoSize must be one of the accepted values.");
    // The flag is copied into the EditText settings as well, so that code reading the settings
    // sees whether the field sizes itself.
    f->settings().autoSize = f->autoSize != AutoSize::None;
    changed(*f);
    return Value();
}

Value getStyleSheet(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) return Value::null();
    // Returns the very object that was set, kept on the node, or null when none was set.
    const auto it = n->kept.find(vm.intern("styleSheet"));
    return it == n->kept.end() ? Value::null() : it->second;
}

Value setStyleSheet(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    n->kept[vm.intern("styleSheet")] = arg(a, 0);
    // Takes a copy of the sheet's styles as they are now. A later change to the sheet reaches the
    // field only when the sheet is set again. A value that is not a StyleSheet clears the styles.
    f->styles = stylesOf(vm, arg(a, 0));
    // HTML content is parsed again at once with the new styles. This rebuilds the runs and the
    // whole format, so ranges changed by setTextFormat take the new text format.
    if (isHtml(*n)) setContent(vm, *n, *f, contentOf(*n), true);
    return Value();
}

// ---------------------------------------------------------------- lines

Value numLines(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(0);
    // Reports at least 1, even for empty text or when there is no movie to lay out with.
    return Value::integer(static_cast<std::int32_t>(std::max<std::size_t>(1, layoutOf(vm, *n, *f).lines.size())));
}

// Where a line's characters end, with the paragraph break that ends it, as scripts count them.
std::size_t lineEnd(const LaidLine& line, const std::u32string& all) {
    return line.endChar < all.size() && all[line.endChar] == U'\n' ? line.endChar + 1 : std::min(line.endChar, all.size());
}

// The line `index` names, or a RangeError.
LaidLine lineAt(Machine& vm, const TextLayout& layout, Value index) {
    // NaN fails the first test, so it is out of range. A fractional index is truncated.
    const double i = vm.toNumber(index);
    if (!(i >= 0) || i >= static_cast<double>(layout.lines.size())) vm.throwError("RangeError", "The line index is out of range.");
    return layout.lines[static_cast<std::size_t>(i)];
}

Value getLineMetrics(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::null();
    const LaidLine line = lineAt(vm, layoutOf(vm, *n, *f), arg(a, 0));
    const double px = swf::kTwipsPerPixel;
    // Layout values are in twips and are divided into pixels. The height is ascent plus descent
    // plus leading.
    const double values[6] = {line.x / px,
                              line.width / px,
                              (line.ascent + line.descent + line.leading) / px,
                              line.ascent / px,
                              line.descent / px,
                              line.leading / px};
    return lineMetricsObject(vm, values);
}

Value getLineOffset(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(0);
    // The offset is the line's first character in the joined text of all runs.
    return Value::integer(static_cast<std::int32_t>(lineAt(vm, layoutOf(vm, *n, *f), arg(a, 0)).firstChar));
}

Value getLineLength(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(0);
    const LaidLine line = lineAt(vm, layoutOf(vm, *n, *f), arg(a, 0));
    const std::u32string all = joined(runsOf(vm, *n, *f));
    // The first character is clamped to the text length, so that a line past the end of the text
    // gives length 0.
    return Value::integer(static_cast<std::int32_t>(lineEnd(line, all) - std::min(line.firstChar, all.size())));
}

Value getLineText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    const LaidLine line = lineAt(vm, layoutOf(vm, *n, *f), arg(a, 0));
    const std::u32string all = joined(runsOf(vm, *n, *f));
    const std::size_t first = std::min(line.firstChar, all.size());
    // Returns the line's text with its ending break, converted to \r as getText converts it.
    return str(vm, scriptText(all.substr(first, lineEnd(line, all) - first)));
}

// The line at a point of the field's own space, or -1 when the point is above or below
// every line.
Value getLineIndexAtPoint(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(-1);
    const TextLayout layout = layoutOf(vm, *n, *f);
    const swf::Rect& b = f->settings().bounds;
    const double x = vm.toNumber(arg(a, 0)) * swf::kTwipsPerPixel;
    const double y = vm.toNumber(arg(a, 1)) * swf::kTwipsPerPixel;
    // The point is converted to twips and must lie within the box, measured from its top-left
    // corner. A NaN coordinate fails this test.
    if (!(x >= 0 && x <= b.xMax - b.xMin && y >= 0 && y <= b.yMax - b.yMin)) return Value::integer(-1);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const LaidLine& line = layout.lines[i];
        // Each line covers the half-open band from its top to top plus ascent, descent and
        // leading. A point below the last line matches none of them.
        if (y >= line.top && y < line.top + line.ascent + line.descent + line.leading) {
            return Value::integer(static_cast<std::int32_t>(i));
        }
    }
    return Value::integer(-1);
}

swf::Rgba rgbOf(double n) {
    // Truncates to an integer and keeps the low 24 bits as red, green and blue, with alpha fixed
    // at 255. For example, 0xff8000 gives 255, 128, 0; NaN gives black; -1 wraps to 0xffffffff and
    // gives white.
    const auto v = static_cast<std::uint32_t>(std::isfinite(n) ? static_cast<std::int64_t>(n) : 0);
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}
// Alpha is dropped, which gives back the 24-bit number that scripts use.
double numberOf(swf::Rgba c) { return (c.r << 16) | (c.g << 8) | c.b; }

// A flag of the field's settings, by member pointer.
template <bool swf::EditText::*Flag>
Value getFlag(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::boolean(f->settings().*Flag);
}
template <bool swf::EditText::*Flag>
Value setFlag(Machine& vm, Value self, std::span<const Value> a) {
    // Flags such as wordWrap and multiline can change the text's size, so setting any flag marks
    // the field for refitting.
    if (TextField* f = fieldOf(vm, self)) {
        f->settings().*Flag = toBoolean(arg(a, 0));
        changed(*f);
    }
    return Value();
}

template <swf::Rgba TextField::*Colour>
Value getColour(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::number(numberOf(f->*Colour));
}
template <swf::Rgba TextField::*Colour>
Value setColour(Machine& vm, Value self, std::span<const Value> a) {
    // Colours do not change the text's size, so the field is not marked.
    if (TextField* f = fieldOf(vm, self)) f->*Colour = rgbOf(vm.toNumber(arg(a, 0)));
    return Value();
}

Value getBackground(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::boolean(f->background);
}
Value setBackground(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) f->background = toBoolean(arg(a, 0));
    return Value();
}

Value getTextColor(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::number(numberOf(f->settings().color));
}
Value setTextColor(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) {
        // The whole format takes the new colour as well, so runs built from it show the colour.
        // Runs already cached keep their own colours.
        f->settings().color = rgbOf(vm.toNumber(arg(a, 0)));
        if (f->format) f->format->text.color = f->settings().color;
    }
    return Value();
}

// A field's width and height are its box's: the text keeps its size.
template <bool Width>
Value getSize(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    // Settling first means an auto-sized field reports its fitted box, not a stale one.
    settle(vm, *n, *f);
    const swf::Rect& b = f->settings().bounds;
    return Value::number((Width ? b.xMax - b.xMin : b.yMax - b.yMin) / swf::kTwipsPerPixel);
}
template <bool Width>
Value setSize(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    const double v = vm.toNumber(arg(a, 0));
    // A non-finite value is ignored. Negative values clamp to 0.
    if (n == nullptr || f == nullptr || !std::isfinite(v)) return Value();
    settle(vm, *n, *f);
    const auto twips = static_cast<std::int32_t>(std::clamp(std::round(v * swf::kTwipsPerPixel), 0.0, 1e9));
    swf::Rect& b = f->settings().bounds;
    (Width ? b.xMax : b.yMax) = (Width ? b.xMin : b.yMin) + twips;
    // An auto-sized field refits on its next read. That fit sets the height, and the width when
    // the field does not wrap, over the size set here.
    changed(*f);
    return Value();
}

// Reading where the field is sizes it first, as its bounds are read.
template <bool X>
Value getPosition(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) return Value::number(0);
    if (TextField* f = fieldOf(vm, self)) settle(vm, *n, *f);
    // The node's translation is in twips and is returned in pixels.
    return Value::number((X ? n->matrix.tx : n->matrix.ty) / swf::kTwipsPerPixel);
}

template <bool Width>
Value textSize(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::number(0);
    const TextLayout layout = layoutOf(vm, *n, *f);
    // Rounded to whole twips before the division into pixels.
    return Value::number(std::round(Width ? layout.textWidth : layout.textHeight) / swf::kTwipsPerPixel);
}

// Goes depth first over the subtree. Each field with a pending size is fitted, and shows its
// selection when it has the focus or its alwaysShowSelection setting, kept by keptSet, is true.
void settleFields(display::DisplayNode& node, Machine& vm, const DisplayNode* focus) {
    if (node.field) {
        if (node.field->sizePending) fit(vm, node, *node.field);
        const auto always = node.kept.find(vm.intern("alwaysShowSelection"));
        node.field->showSelection = &node == focus || (always != node.kept.end() && toBoolean(always->second));
    }
    for (std::size_t i = 0; i < node.childCount(); ++i) settleFields(*node.child(i), vm, focus);
}

// Settings kept for scripts to read back: the painter draws no caret, selection colours or
// input restrictions.
struct KeptSetting {
    // The script-facing property name, which is also the key the value is kept under on the node.
    const char* name;
    // Makes the value a property reads before any script has set it.
    Value (*initial)(Machine&);
};
Value yes(Machine&) { return Value::boolean(true); }
Value no(Machine&) { return Value::boolean(false); }
Value zero(Machine&) { return Value::integer(0); }
Value zero(Machine&, Value, std::span<const Value>) { return Value::integer(0); }
Value none(Machine&) { return Value::null(); }
Value dynamicType(Machine& vm) { return vm.str("dynamic"); }
Value normal(Machine& vm) { return vm.str("normal"); }
Value pixel(Machine& vm) { return vm.str("pixel"); }

// keptGet and keptSet refer to entries by index. settleFields also reads alwaysShowSelection by
// the name given here.
constexpr KeptSetting kKeptSettings[] = {
    {"selectable", yes}, {"type", dynamicType}, {"maxChars", zero}, {"restrict", none},
    {"antiAliasType", normal}, {"gridFitType", pixel}, {"sharpness", zero}, {"thickness", zero},
    {"mouseWheelEnabled", yes}, {"alwaysShowSelection", no}, {"useRichTextClipboard", no},
    {"condenseWhite", no}, {"scrollH", zero}};

template <int I>
Value keptGet(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    // Without a node, and below when the setting was never set, the initial value is returned. Set
    // values are kept unconverted, so a script reads back exactly what it wrote.
    if (n == nullptr) return kKeptSettings[I].initial(vm);
    const auto found = n->kept.find(vm.intern(kKeptSettings[I].name));
    return found != n->kept.end() ? found->second : kKeptSettings[I].initial(vm);
}
template <int I>
Value keptSet(Machine& vm, Value self, std::span<const Value> a) {
    if (DisplayNode* n = display::nodeOf(vm, self)) n->kept[vm.intern(kKeptSettings[I].name)] = arg(a, 0);
    return Value();
}
template <int... I>
void defineKept(Machine& vm, Traits& t, std::integer_sequence<int, I...>) {
    ((vm.defineGetter(t, kKeptSettings[I].name, keptGet<I>), vm.defineSetter(t, kKeptSettings[I].name, keptSet<I>)), ...);
}

// Scrolling by lines: the first line shown stays 1, as nothing scrolls a field here.
Value scrollV(Machine&, Value, std::span<const Value>) { return Value::integer(1); }
// The scrollV setter: it drops the value, so scrollV keeps reading 1.
Value ignore(Machine&, Value, std::span<const Value>) { return Value(); }

// The last line that fits in the box, from 1; and how far the text can scroll.
Value bottomScrollV(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(1);
    const TextLayout layout = layoutOf(vm, *n, *f);
    // Box height less one gutter, worked out in double.
    const double height = static_cast<double>(f->settings().bounds.yMax) - f->settings().bounds.yMin - kFieldGutter;
    int last = 0;
    for (const LaidLine& line : layout.lines) {
        // The first line always counts, even when it does not fit; counting stops at the first
        // later line whose bottom passes the height. The result is at least 1.
        if (line.top + line.ascent + line.descent > height && last > 0) break;
        ++last;
    }
    return Value::integer(std::max(1, last));
}

Value maxScrollV(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(1);
    const auto lines = static_cast<std::int32_t>(std::max<std::size_t>(1, layoutOf(vm, *n, *f).lines.size()));
    // For example, with 10 lines and 4 fitting, the result is 10-4+1, which is 7. It is never
    // below 1.
    return Value::integer(std::max(1, lines - bottomScrollV(vm, self, a).i + 1));
}

Value length(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value::integer(0);
    // Counts the characters of the joined runs, so HTML markup is not counted.
    return Value::integer(static_cast<std::int32_t>(joined(runsOf(vm, *n, *f)).size()));
}

Value setSelection(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    const std::size_t length = joined(runsOf(vm, *n, *f)).size();
    const auto at = [&](std::size_t i) {
        const double v = vm.toNumber(arg(a, i));
        // Each index is clamped to the text length; NaN and infinite values become 0.
        return std::isfinite(v) ? static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(length))) : 0;
    };
    f->selectionBegin = std::min(at(0), at(1));
    // Reversed ends are put in order. For example, setSelection(8,3) on five characters gives
    // begin 3 and end 5.
    f->selectionEnd = std::max(at(0), at(1));
    return Value();
}

template <bool Begin>
Value selectionIndex(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    if (f == nullptr) return Value::integer(0);
    // caretIndex is registered with the end index, so it reports the selection's end.
    return Value::integer(static_cast<std::int32_t>(Begin ? f->selectionBegin : f->selectionEnd));
}

// The stage's focus: the object scripts gave it; a field shows its selection while it has it.
Value getFocus(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) return Value::null();
    const auto it = n->kept.find(vm.intern("focus"));
    return it == n->kept.end() ? Value::null() : it->second;
}
Value setFocus(Machine& vm, Value self, std::span<const Value> a) {
    // Stores only a display object; anything else, null included, is stored as null. The value is
    // kept on the stage node, where settleFields looks it up.
    if (DisplayNode* n = display::nodeOf(vm, self)) n->kept[vm.intern("focus")] = display::nodeOf(vm, arg(a, 0)) != nullptr ? arg(a, 0) : Value::null();
    return Value();
}

}  // namespace

// Starts at the stage and resolves the focus object to its node, so settleFields can compare nodes
// by address. With no stage nothing is settled.
void settleFields(Machine& vm) {
    display::DisplayNode* stage = display::world(vm).stage;
    if (stage == nullptr) return;
    const auto focus = stage->kept.find(vm.intern("focus"));
    settleFields(*stage, vm, focus == stage->kept.end() ? nullptr : display::nodeOf(vm, focus->second));
}

void installTextField(Machine& vm) {
    auto& c = display::world(vm).classes;
    // TextField is a subclass of InteractiveObject, and its node is made in fieldInit.
    Class* field = vm.defineClass("flash.text.TextField", c.interactiveObject, fieldInit);
    Traits& t = field->instanceTraits;
    vm.defineGetter(t, "text", getText);
    vm.defineSetter(t, "text", setText);
    vm.defineGetter(t, "htmlText", getHtmlText);
    vm.defineSetter(t, "htmlText", setHtmlText);
    vm.defineGetter(t, "border", getFlag<&swf::EditText::border>);
    vm.defineSetter(t, "border", setFlag<&swf::EditText::border>);
    vm.defineGetter(t, "wordWrap", getFlag<&swf::EditText::wordWrap>);
    vm.defineSetter(t, "wordWrap", setFlag<&swf::EditText::wordWrap>);
    vm.defineGetter(t, "multiline", getFlag<&swf::EditText::multiline>);
    vm.defineSetter(t, "multiline", setFlag<&swf::EditText::multiline>);
    vm.defineGetter(t, "embedFonts", getFlag<&swf::EditText::useOutlines>);
    vm.defineSetter(t, "embedFonts", setFlag<&swf::EditText::useOutlines>);
    vm.defineGetter(t, "displayAsPassword", getFlag<&swf::EditText::password>);
    vm.defineSetter(t, "displayAsPassword", setFlag<&swf::EditText::password>);
    vm.defineGetter(t, "background", getBackground);
    vm.defineSetter(t, "background", setBackground);
    vm.defineGetter(t, "borderColor", getColour<&TextField::borderColor>);
    vm.defineSetter(t, "borderColor", setColour<&TextField::borderColor>);
    vm.defineGetter(t, "backgroundColor", getColour<&TextField::backgroundColor>);
    vm.defineSetter(t, "backgroundColor", setColour<&TextField::backgroundColor>);
    vm.defineGetter(t, "textColor", getTextColor);
    vm.defineSetter(t, "textColor", setTextColor);
    vm.defineGetter(t, "width", getSize<true>);
    vm.defineSetter(t, "width", setSize<true>);
    vm.defineGetter(t, "height", getSize<false>);
    vm.defineSetter(t, "height", setSize<false>);
    vm.defineGetter(t, "textWidth", textSize<true>);
    vm.defineGetter(t, "textHeight", textSize<false>);
    vm.defineGetter(t, "x", getPosition<true>);
    vm.defineGetter(t, "y", getPosition<false>);
    vm.defineMethod(t, "appendText", appendText);
    vm.defineGetter(t, "defaultTextFormat", getDefaultTextFormat);
    vm.defineSetter(t, "defaultTextFormat", setDefaultTextFormat);
    vm.defineMethod(t, "getTextFormat", getTextFormat);
    vm.defineMethod(t, "setTextFormat", setTextFormat);
    vm.defineGetter(t, "autoSize", getAutoSize);
    vm.defineSetter(t, "autoSize", setAutoSize);
    vm.defineGetter(t, "styleSheet", getStyleSheet);
    vm.defineSetter(t, "styleSheet", setStyleSheet);
    vm.defineGetter(t, "numLines", numLines);
    vm.defineMethod(t, "getLineMetrics", getLineMetrics);
    vm.defineMethod(t, "getLineOffset", getLineOffset);
    vm.defineMethod(t, "getLineLength", getLineLength);
    vm.defineMethod(t, "getLineText", getLineText);
    vm.defineMethod(t, "getLineIndexAtPoint", getLineIndexAtPoint);
    // The sequence runs from 0 to the number of kept settings less one, so every entry of the
    // table gets its accessors.
    defineKept(vm, t, std::make_integer_sequence<int, static_cast<int>(std::size(kKeptSettings))>());
    vm.defineGetter(t, "scrollV", scrollV);
    vm.defineSetter(t, "scrollV", ignore);
    vm.defineGetter(t, "maxScrollV", maxScrollV);
    vm.defineGetter(t, "bottomScrollV", bottomScrollV);
    // maxScrollH always reads 0, through the zero overload that has the method signature.
    vm.defineGetter(t, "maxScrollH", zero);
    vm.defineGetter(t, "length", length);
    vm.defineMethod(t, "setSelection", setSelection);
    vm.defineGetter(t, "selectionBeginIndex", selectionIndex<true>);
    vm.defineGetter(t, "selectionEndIndex", selectionIndex<false>);
    vm.defineGetter(t, "caretIndex", selectionIndex<false>);
    // Stage focus accessors are defined here, beside the field code that reads the focus.
    Traits& stage = display::world(vm).classes.stage->instanceTraits;
    vm.defineGetter(stage, "focus", getFocus);
    vm.defineSetter(stage, "focus", setFocus);
    // The other flash.text classes are installed from here, after TextField.
    installTextFormat(vm);
    installFont(vm);
    installStyleSheet(vm);
}

}  // namespace lumigrab::player::avm2::text
