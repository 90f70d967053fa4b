// What the commands over the resource library share: checks before a call and messages after.
#pragma once

#include "command.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <tuple>

namespace lumigrab::cli {

// The first three bytes of a file, or why it cannot be read.
struct Signature {
    std::string bytes;
    std::optional<std::string> error;
};
Signature signatureOf(const std::string& path);

// Why a call of the library that wrote `output` failed, from the cause it left in errno:
// the input that cannot be read, the output that is read-only or no regular file, the file
// system's error (a full disk, a missing permission), or else `otherwise` (damaged data).
std::string failureCause(int cause, const std::string& input, const std::string& output, const std::string& otherwise);

// True when the library's cause is the file system's rather than the movie's.
bool isSystemCause(int cause);

// What identifies one version of a file: a rewrite changes at least one of these.
using FileStamp = std::optional<std::tuple<dev_t, ino_t, long, long, off_t>>;
FileStamp fileStamp(const std::string& path);

// Prints "lumigrab-cli: MESSAGE" on stderr and gives the failure status.
int fail(Console& io, const std::string& message);

// Throws UsageError unless min to max operands were given.
void requireOperands(const Arguments& a, std::size_t min, std::size_t max, const char* command);

// The failure status, with a message, when `folder` is given but is no folder.
std::optional<int> missingFolder(Console& io, const std::string& folder);

}  // namespace lumigrab::cli
