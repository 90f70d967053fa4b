// What the library's internals throw; every export turns it into its result code and leaves
// the cause for its caller (see kalvex.h).
#pragma once

#include <stdexcept>

namespace kalvex {

// Any failure of a call: bad input, a file that cannot be read or written, zlib errors.
// systemError() is the platform's error code (errno, or GetLastError() on Windows) when a
// file operation failed, and 0 when the movie's own data is at fault.
class Failure : public std::runtime_error {
public:
    explicit Failure(const char* what, int systemError = 0) : std::runtime_error(what), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

// The output file could not be created (missing or unwritable folder, read-only target).
class CannotCreate : public Failure {
public:
    using Failure::Failure;
};

// Leave the outcome of a call where its caller reads it: no failure...
void reportSuccess() noexcept;
// ...or the failure being handled; called from inside a catch block.
void reportFailure() noexcept;

}  // namespace kalvex
