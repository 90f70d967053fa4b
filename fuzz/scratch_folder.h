// A private folder under the system's temporary folder for one fuzzing process: the exports
// and readers under test take paths, so each input is written to a file here first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lumigrab::fuzz {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes `data` to a file named `name` in the folder and returns its path.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> data) const;
    // An empty folder for an export's output, as a path ending with its separator.
    std::string emptyOutputFolder() const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lumigrab::fuzz
