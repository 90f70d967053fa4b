// A movie in its uncompressed form, for the resource library, which takes movies by path and
// reads only uncompressed ones.
#pragma once

#include "movieinfo/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::cli {

// A new, empty folder of our own in the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder();  // throws std::runtime_error
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class UncompressedMovie {
public:
    // Reads the movie at `path`. A compressed movie (CWS or ZWS) is inflated in memory and
    // offered under its own file name through a private folder; the file itself is never
    // written. Throws std::runtime_error saying why the movie cannot be read.
    explicit UncompressedMovie(const std::string& path);

    // Where the library reads it: `path` itself for an uncompressed movie.
    const std::string& path() const { return path_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::optional<movieinfo::UniqueFd> memory_;  // an anonymous file in memory
    std::optional<ScratchFolder> folder_;         // a link to it, named as the movie
    std::string path_;
};

}  // namespace lumigrab::cli
