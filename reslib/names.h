// Names the extraction exports give their files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvex {

inline constexpr std::string_view logFileName = "Exlog.txt";

// Kind words of extracted files, in the platform's path encoding.
#ifdef _WIN32
// "_图像" in code page 936, the encoding of Windows callers' paths.
inline constexpr std::string_view pictureKind = "\x5f\xcd\xbc\xcf\xf1";
#else
inline constexpr std::string_view pictureKind = "_图像";
#endif
inline constexpr std::string_view eventSoundKind = "_SOUND";
inline constexpr std::string_view streamSoundKind = "_StreamSound";

// The movie's file name cut before its first '.': "clip.final.swf" gives "clip".
std::string baseName(std::string_view moviePath);

// base name + kind word + number + extension, e.g. "clip_SOUND3.MP3".
std::string extractedFileName(std::string_view base, std::string_view kind, std::uint32_t number,
                              std::string_view extension);

}  // namespace kalvex
