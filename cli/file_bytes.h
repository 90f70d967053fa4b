// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumigrab::cli {

// Throws std::runtime_error naming the file and the reason.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

}  // namespace lumigrab::cli
