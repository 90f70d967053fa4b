// What playing a movie throws when it passes a limit: objects, nesting, script budgets.
#pragma once

#include <stdexcept>

namespace lumigrab::player {

class PlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lumigrab::player
