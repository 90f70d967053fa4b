// The script actions that take values off the stack and put one result back: arithmetic,
// comparisons, logic, text and bit operators, and conversions.
#pragma once

#include "script_value.h"

#include <cstdint>
#include <optional>

namespace lumigrab::player::avm1 {

// How many values `code` takes (1 or 2) when it is such an operator; none otherwise.
std::optional<int> operatorArity(std::uint8_t code);

// Applies operator `code`. For two operands `left` was pushed first; a one-operand operator
// reads `right` only.
Value applyOperator(std::uint8_t code, const Value& left, const Value& right, const Conversions& conv);

}  // namespace lumigrab::player::avm1
