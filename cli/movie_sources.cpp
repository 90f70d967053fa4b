/*
 * Expands folder operands into their .swf files, directly or recursively, and pairs each with its
 * folder relative to the operand.
 */
#include "movie_sources.h"

#include <algorithm>
#include <cctype>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;

bool isMovieFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return false;
    std::string ext = entry.path().extension().string();
    // Lowercased so .SWF and .Swf count too.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".swf";
}

template <typename Iterator>
std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // An iteration error ends the walk quietly, keeping what was found so far.
    for (Iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (isMovieFile(*it)) found.push_back(it->path());
    }
    // Sorted by full path so runs list movies in the same order.
    std::ranges::sort(found);
    return found;
}

}  // namespace

std::vector<MovieSource> expandMovieOperands(const std::vector<std::string>& operands, bool recursive)
{
    std::vector<MovieSource> sources;
    for (const auto& operand : operands) {
        std::error_code ec;
        if (!fs::is_directory(operand, ec)) {
            sources.push_back({operand, {}});
            continue;
        }
        const fs::path folder(operand);
        const auto found = recursive ? moviesIn<fs::recursive_directory_iterator>(folder)
                                     : moviesIn<fs::directory_iterator>(folder);
        for (const auto& movie : found) {
            // Example: operand "in" and movie "in/a/b.swf" give "a"; a movie directly in "in"
            // gives ".", stored as empty.
            const fs::path sub = movie.parent_path().lexically_relative(folder);
            sources.push_back({movie.string(), sub == "." ? fs::path() : sub});
        }
    }
    return sources;
}

}  // namespace lumigrab::cli
