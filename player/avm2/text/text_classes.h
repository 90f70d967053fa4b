// What flash.text's classes share: TextFormat objects as the field code reads and makes them,
// and the install functions the display API's install list calls.
#pragma once

#include "player/avm2/machine.h"
#include "player/text_field.h"

#include <vector>

namespace lumigrab::player::avm2::text {

void installTextFormat(Machine& vm);  // TextFormat, TextLineMetrics
void installFont(Machine& vm);        // Font
void installStyleSheet(Machine& vm);  // StyleSheet

// A TextFormat object's members that are not null, put into `format`.
void applyFormat(Machine& vm, Value object, FieldFormat& format);
// A TextFormat object of the formats of `runs` (each the format of some of the text): a
// member the runs disagree on is null, as players give a range of mixed formats.
Value formatObject(Machine& vm, const ParagraphFormat& paragraph, const std::vector<const swf::TextFormat*>& runs);
Value formatObject(Machine& vm, const FieldFormat& format);

// TextLineMetrics(x, width, height, ascent, descent, leading), in pixels.
Value lineMetricsObject(Machine& vm, const double (&values)[6]);

// The styles of a StyleSheet object; none for anything else.
std::optional<swf::StyleSheet> stylesOf(Machine& vm, Value sheet);

}  // namespace lumigrab::player::avm2::text
