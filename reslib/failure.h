// What the library's internals throw; every export turns it into its result code.
#pragma once

#include <stdexcept>

namespace kalvex {

// Any failure of a call: bad input, a file that cannot be read or written, zlib errors.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output file could not be created (missing or unwritable folder, read-only target).
class CannotCreate : public Failure {
public:
    using Failure::Failure;
};

}  // namespace kalvex
