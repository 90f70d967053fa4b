/*
 * Derives output file names from a movie's file name and maps format names to ImageFormat and
 * back.
 */
#include "image_file_name.h"

#include "swf/ascii_case.h"


namespace lumigrab::cli {

std::string imageBaseName(std::string_view movieName)
{
    constexpr std::string_view kExtension = ".swf";
    // The name must be strictly longer than ".swf", so a name that is just ".SWF" stays whole
    // instead of becoming empty.
    if (movieName.size() > kExtension.size()) {
        const std::string_view tail = movieName.substr(movieName.size() - kExtension.size());
        if (swf::equalsIgnoringCase(tail, kExtension)) {
            return std::string(movieName.substr(0, movieName.size() - kExtension.size()));
        }
    }
    return std::string(movieName);
}

std::string libraryBaseName(std::string_view movieName)
{
    // With no '.', find gives npos and substr keeps the whole name. A name starting with '.' gives
    // "".
    return std::string(movieName.substr(0, movieName.find('.')));
}

std::string makeImageFileName(std::string_view movieName, std::string_view extension)
{
    return imageBaseName(movieName) + "." + std::string(extension);
}

std::optional<codecs::ImageFormat> formatNamed(std::string_view name)
{
    // Lowercased first, so "PNG" and "Jpeg" match. Anything else, including "", gives nullopt.
    const std::string lower = swf::asciiLower(name);
    if (lower == "bmp") return codecs::ImageFormat::Bmp;
    if (lower == "jpg" || lower == "jpeg") return codecs::ImageFormat::Jpg;
    if (lower == "gif") return codecs::ImageFormat::Gif;
    if (lower == "png") return codecs::ImageFormat::Png;
    return std::nullopt;
}

std::string_view extensionOf(codecs::ImageFormat format)
{
    switch (format) {
    case codecs::ImageFormat::Bmp:
        return "bmp";
    case codecs::ImageFormat::Jpg:
        return "jpg";
    case codecs::ImageFormat::Gif:
        return "gif";
    case codecs::ImageFormat::Png:
        return "png";
    }
    // Reached for any value the switch does not name.
    return "png";
}

}  // namespace lumigrab::cli
