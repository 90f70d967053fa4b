// Small helpers the library's tests share: folders as the library takes them, file listings.
#pragma once

#include "swf_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvex::testing {

using namespace lumigrab::testing;

// The folder as the library takes it: with its trailing separator.
inline std::string folderArg(const std::filesystem::path& folder) { return folder.string() + "/"; }

// Names in a folder, sorted, to see that nothing stray was left behind.
inline std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

inline unsigned permissionBits(const std::filesystem::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

inline void setPermissionBits(const std::filesystem::path& file, unsigned bits)
{
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(bits));
}

// A movie with varied tags, long and short, to convert back and forth.
inline SwfWriter sampleMovie(std::uint8_t version)
{
    SwfWriter movie;
    movie.version(version).tag(tags::SetBackgroundColor, Bytes().rgb(0x10, 0x20, 0x30));
    for (int i = 0; i < 40; ++i) {
        Bytes body;
        body.u16(static_cast<std::uint16_t>(i));
        for (int j = 0; j < 50 + 37 * i; ++j) body.u8(static_cast<std::uint8_t>((i * 31 + j * j) & 0xff));
        movie.tag(tags::DefineBitsJPEG2, body);
        movie.showFrame();
    }
    movie.end();
    return movie;
}

}  // namespace kalvex::testing
