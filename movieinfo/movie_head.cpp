/*
 * Opens a movie read-only, takes its size from fstat and reads at most its first 29 bytes, turning
 * each failure checked here into a FileOpenError whose reason is the errno text.
 */
#include "decompressor.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace lumigrab::movieinfo {
namespace {

[[noreturn]] void throwOpenError(const std::filesystem::path& path, int error)
{
    throw FileOpenError("Cannot open file \"" + path.string() + "\". " +
                        std::error_code(error, std::generic_category()).message());
}

}  // namespace

MovieHead loadMovieHead(const std::filesystem::path& path)
{
    // An empty path is never opened; it is reported as ENOENT, the same reason a missing file
    // gives.
    const UniqueFd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwOpenError(path, path.empty() ? ENOENT : errno);

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwOpenError(path, errno);
    // A directory can be opened read-only, so it is rejected here as EISDIR.
    if (S_ISDIR(info.st_mode)) throwOpenError(path, EISDIR);

    MovieHead head;
    head.fileSize = static_cast<std::uint64_t>(info.st_size);
    head.bytes.resize(MovieHead::kBytes);
    const long got = readFully(fd.get(), head.bytes.data(), head.bytes.size());
    if (got < 0) throwOpenError(path, errno);
    // A file shorter than 29 bytes leaves a shorter head; the bit reader then fails on the fields
    // that are missing.
    head.bytes.resize(static_cast<std::size_t>(got));
    return head;
}

}  // namespace lumigrab::movieinfo
