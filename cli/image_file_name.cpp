#include "image_file_name.h"

#include "swf/ascii_case.h"


namespace lumigrab::cli {

std::string imageBaseName(std::string_view movieName)
{
    constexpr std::string_view kExtension = ".swf";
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
    return std::string(movieName.substr(0, movieName.find('.')));
}

std::string makeImageFileName(std::string_view movieName, std::string_view extension)
{
    return imageBaseName(movieName) + "." + std::string(extension);
}

std::optional<render::ImageFormat> formatNamed(std::string_view name)
{
    const std::string lower = swf::asciiLower(name);
    if (lower == "bmp") return render::ImageFormat::Bmp;
    if (lower == "jpg" || lower == "jpeg") return render::ImageFormat::Jpg;
    if (lower == "gif") return render::ImageFormat::Gif;
    if (lower == "png") return render::ImageFormat::Png;
    return std::nullopt;
}

std::string_view extensionOf(render::ImageFormat format)
{
    switch (format) {
    case render::ImageFormat::Bmp:
        return "bmp";
    case render::ImageFormat::Jpg:
        return "jpg";
    case render::ImageFormat::Gif:
        return "gif";
    case render::ImageFormat::Png:
        return "png";
    }
    return "png";
}

}  // namespace lumigrab::cli
