// A copy written beside the resource library's files, or why it was not.
#pragma once

#include <optional>
#include <string>

namespace lumigrab::cli {

struct ConvertedFile {
    std::string path;                  // the file written, or that would have been
    std::optional<std::string> error;  // why it was not: the run fails
    std::optional<std::string> notice; // why it was not, when no converter exists: the run goes on
};

}  // namespace lumigrab::cli
