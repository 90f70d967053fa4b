// What the commands over the resource library share: checks before a call and messages after.
#pragma once

#include "command.h"

#include <optional>
#include <string>

namespace lumigrab::cli {

// The first three bytes of a file, or why it cannot be read.
struct Signature {
    std::string bytes;
    std::optional<std::string> error;
};
Signature signatureOf(const std::string& path);

// Prints "lumigrab-cli: MESSAGE" on stderr and gives the failure status.
int fail(Console& io, const std::string& message);

// Throws UsageError unless min to max operands were given.
void requireOperands(const Arguments& a, std::size_t min, std::size_t max, const char* command);

// The failure status, with a message, when `folder` is given but is no folder.
std::optional<int> missingFolder(Console& io, const std::string& folder);

}  // namespace lumigrab::cli
