// Paths as the resource library takes them.
#pragma once

#include <string>

namespace lumigrab::cli {

// The library appends file names to its output folder as they stand: give it the separator.
inline std::string withSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The folder part of a path with its separator, "" for a bare name.
inline std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace lumigrab::cli
