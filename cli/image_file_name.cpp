#include "image_file_name.h"

#include <algorithm>
#include <cctype>

namespace lumigrab::cli {

std::string imageBaseName(std::string_view movieName)
{
    return std::string(movieName.substr(0, movieName.find('.')));
}

std::string makeImageFileName(std::string_view movieName, std::string_view extension)
{
    return imageBaseName(movieName) + "." + std::string(extension);
}

std::optional<render::ImageFormat> formatNamed(std::string_view name)
{
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
