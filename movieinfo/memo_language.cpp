/*
 * Chooses Chinese or English from the environment's locale and turns the reader's Chinese memo
 * lines and stop messages into English. Memo lines are translated piece by piece, each known
 * Chinese fragment replaced wherever it occurs, in table order. Stop messages are matched only by
 * their ending, so a movie name in front of one is kept as it is. Asking for Chinese gives every
 * text back as given.
 */
#include "memo_language.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace lumigrab::movieinfo {
namespace {

// The reader's stop messages, each with its English. The conversion failure has the movie's
// name in front of it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMessages{{
    {"Flash文件解压出现异常，请确定文件是否具有只读属性！也可能文件已损坏！",
     ": the Flash file could not be decompressed. Check that it is not read-only; it may also be damaged!"},
    {"Flash文件头已损坏或者不是Flash文件！", "The Flash file's header is damaged, or this is no Flash file!"},
    {"Flash文件不完整或者已损坏！", "The Flash file is incomplete or damaged!"},
}};

// The pieces the reader builds its memo lines from, between numbers, each with its English.
// A piece that holds another comes first, so that the longer one is replaced whole.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kLinePieces{{
    {"版本：SWF ", "Version: SWF "},
    {" ZLIB 压缩格式", " ZLIB compressed"},
    {" LZMA 压缩格式", " LZMA compressed"},
    {"压缩后大小：", "Compressed size: "},
    {"未压缩大小：", "Uncompressed size: "},
    {"大小：", "Size: "},
    {" Byte", " bytes"},
    {"帧数：", "Frames: "},
    {"宽×高：", "Width × height: "},
    {" 像素", " pixels"},
    {"帧速率：", "Frame rate: "},
    {" 帧/秒", " frames/s"},
    {" 帧", ""},
}};

// Compares the leading bytes; a prefix longer than the text is compared against the shorter text
// and so fails.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Language languageOfLocale(std::string_view localeName)
{
    // Drops the codeset and modifier, so "zh_HK@stroke" is judged as "zh_HK" and "C.UTF-8" as "C";
    // "Czech" stays English because only the exact name C counts.
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX" || name == "zh" || startsWith(name, "zh_"))
        return Language::Chinese;
    return Language::English;
}

Language userLanguage()
{
    // The first variable that is set and not empty decides, even when it names a plain locale such
    // as C.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return languageOfLocale(value);
    }
    return Language::Chinese;
}

std::string localizedLine(std::string_view line, Language language)
{
    std::string result(line);
    if (language == Language::Chinese)
        return result;
    for (const auto& [chinese, english] : kLinePieces) {
        // The search resumes after the inserted English, so text just written is never searched
        // again for the same piece.
        for (std::size_t at = result.find(chinese); at != std::string::npos;
             at = result.find(chinese, at + english.size())) {
            result.replace(at, chinese.size(), english);
        }
    }
    return result;
}

std::string localizedMessage(std::string_view message, Language language)
{
    if (language == Language::English) {
        for (const auto& [chinese, english] : kMessages) {
            // A suffix test: a message shorter than the Chinese text cannot match, and one that
            // matches none of the three, such as Stream read error, stays as given.
            if (message.size() >= chinese.size() && message.substr(message.size() - chinese.size()) == chinese)
                return std::string(message.substr(0, message.size() - chinese.size())) + std::string(english);
        }
    }
    return std::string(message);
}

}  // namespace lumigrab::movieinfo
