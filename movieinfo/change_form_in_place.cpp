#include "decompressor.h"

#include "reslib/include/kalvex.h"

#include <string>

namespace lumigrab::movieinfo {

Decompressor changeFormInPlace()
{
    return [](const std::filesystem::path& path) -> std::optional<Decompressed> {
        // The movie's own folder with its separator, so the library writes over the movie.
        const std::string full = path.string();
        const auto slash = full.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
        if (ChangeForm(path.c_str(), folder.c_str()) == 0) return std::nullopt;
        return Decompressed{loadMovieHead(path), std::nullopt};
    };
}

}  // namespace lumigrab::movieinfo
