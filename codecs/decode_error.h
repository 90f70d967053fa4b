// What a decoder throws for data it cannot decode; the message says what is wrong.
#pragma once

#include <stdexcept>

namespace lumigrab::codecs {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lumigrab::codecs
