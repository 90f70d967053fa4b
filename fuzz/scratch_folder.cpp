/*
 * The constructor makes a unique folder under the temporary folder, write and emptyOutputFolder
 * work inside it, and the destructor removes it with whatever is left.
 */
#include "scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace lumigrab::fuzz {

ScratchFolder::ScratchFolder()
{
    // mkdtemp fills in the XXXXXX in place, hence the mutable string; path_ is set only once it
    // succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumigrab-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(const std::string& name, std::span<const std::uint8_t> data) const
{
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string ScratchFolder::emptyOutputFolder() const
{
    const auto folder = path_ / "out";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // The trailing separator lets a caller append a file name directly.
    return folder.string() + "/";
}

}  // namespace lumigrab::fuzz
