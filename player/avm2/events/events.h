// flash.events and flash.utils.Timer: install functions and what the player calls each tick.
#pragma once

#include "player/avm2/machine.h"

#include <string_view>

namespace lumigrab::player::avm2::events {

void installEvents(Machine& vm);
void installTimer(Machine& vm);

// An event of class `cls` made as `new cls(type, bubbles, cancelable)`.
Value makeEventOf(Machine& vm, Class* cls, std::string_view type, bool bubbles, bool cancelable);

// Fires the running timers that are due by the machine's clock, each as a run of its own;
// returns their script errors.
std::vector<std::string> runTimers(Machine& vm);

}  // namespace lumigrab::player::avm2::events
