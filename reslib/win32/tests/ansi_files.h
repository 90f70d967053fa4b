// Files and folders named by ANSI paths of the system code page, as the library's callers
// name them.
#pragma once

#include "movie_bytes.h"

#include <string>
#include <vector>

namespace kalvex::testing {

void makeFolder(const std::string& path);
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a folder, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& folder);

// A fresh folder under the system's temporary folder, removed with all it holds when the
// object goes. Its path ends with a backslash.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kalvex::testing
