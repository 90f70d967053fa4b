/*
 * Gives a compressed movie an uncompressed copy that can be opened by path without writing to
 * disk. UncompressedMovie inflates a CWS or ZWS file into bytes_, copies those bytes into an
 * anonymous memory file and links that file, under the movie's own file name, inside a
 * ScratchFolder, which is a private temporary folder removed with its contents.
 */
#include "uncompressed_movie.h"

#include "file_bytes.h"
#include "output_folder.h"

#include "swf/body_decompress.h"
#include "swf/movie.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace lumigrab::cli {

namespace fs = std::filesystem;

namespace {

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::generic_category().message(errno));
}

}  // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "lumigrab-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw systemError("cannot make a folder in " + fs::temp_directory_path().string());
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

UncompressedMovie::UncompressedMovie(const std::string& path) : path_(path)
{
    const std::vector<std::uint8_t> file = readFileBytes(path);
    // Any other file, whether an FWS movie or one shorter than three bytes, is kept as read, and
    // path_ stays the given path.
    if (file.size() < 3 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'C' && file[0] != 'Z')) {
        bytes_ = file;
        return;
    }
    try {
        bytes_ = swf::uncompressedMovie(file);
    } catch (const swf::ParseError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }

    memory_.emplace(::memfd_create("lumigrab-movie", MFD_CLOEXEC));
    if (!*memory_) throw systemError("cannot hold the uncompressed movie in memory");
    // Resumes after EINTR and after short writes; a result of zero counts as failure, so the loop
    // cannot spin forever.
    for (std::size_t done = 0; done < bytes_.size();) {
        const ssize_t n = ::write(memory_->get(), bytes_.data() + done, bytes_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw systemError("cannot hold the uncompressed movie in memory");
        done += static_cast<std::size_t>(n);
    }
    folder_.emplace();
    const fs::path link = folder_->path() / fileNameOf(path);
    std::error_code ec;
    // The link points into /proc/self/fd, so opening it reaches the memory file for as long as
    // this object holds the descriptor.
    fs::create_symlink("/proc/self/fd/" + std::to_string(memory_->get()), link, ec);
    if (ec) throw std::runtime_error("cannot offer the uncompressed movie: " + ec.message());
    path_ = link.string();
}

}  // namespace lumigrab::cli
