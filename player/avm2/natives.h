// Pieces the core classes share between their source files.
#pragma once

#include "machine.h"

#include <string>
#include <string_view>

namespace lumigrab::player::avm2::natives {

std::u16string toUtf16(const std::string& s);
std::string toUtf8(std::u16string_view s);

// String methods that take a pattern, for a string pattern; library_classes.cpp puts versions
// in their place that send a RegExp to the regular expression engine.
Value stringReplaceByString(Machine& vm, Value self, std::span<const Value> args);
Value stringSplitByString(Machine& vm, Value self, std::span<const Value> args);

}  // namespace lumigrab::player::avm2::natives
