// What the Stage3D pipeline throws for a call it refuses: a wrong argument, a missing buffer or
// program, a budget passed. The script class turns it into the script's Error.
#pragma once

#include <stdexcept>

namespace lumigrab::player::stage3d {

class Stage3dError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lumigrab::player::stage3d
