// What drawing a frame throws: a picture size out of range, a frame past its limit of work,
// a cairo failure.
#pragma once

#include <stdexcept>

namespace lumigrab::render {

class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lumigrab::render
