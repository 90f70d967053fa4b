#include "file_io.h"

#include "failure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace kalvex {
namespace {

constexpr std::size_t largestMovie = std::numeric_limits<std::int32_t>::max();

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now so that a failing close is seen.
    void close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw Failure("cannot close a file");
    }

private:
    int fd_;
};

void writeAll(int fd, ByteSpan bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write a file");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Writes the pieces one after another, as many at a time as the system takes in one call.
void writeAllPieces(int fd, std::span<const ByteSpan> pieces)
{
    constexpr std::size_t batch = 512;
    std::vector<iovec> vectors;
    for (const ByteSpan piece : pieces) {
        if (!piece.empty()) vectors.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    }
    for (std::size_t first = 0; first < vectors.size();) {
        const int count = static_cast<int>(std::min(batch, vectors.size() - first));
        const ssize_t n = ::writev(fd, vectors.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write a file");
        // Step over what was written; a piece written in part is taken up where it stopped.
        auto left = static_cast<std::size_t>(n);
        while (first < vectors.size() && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
        if (left > 0) {
            vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
}

std::size_t readFully(int fd, std::uint64_t position, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("cannot read a file");
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Room for `size` bytes. Faulting fresh memory in 4 KiB pages is most of what reading a
// large movie costs, so large movies get memory the kernel may back with 2 MiB pages.
std::unique_ptr<std::uint8_t[], FreeFileBytes> allocateFileBytes(std::size_t size)
{
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const bool large = size >= hugePage;
    const std::size_t alignment = large ? hugePage : alignof(std::max_align_t);
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    std::unique_ptr<std::uint8_t[], FreeFileBytes> data(static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded)));
    if (!data) throw Failure("out of memory");
    if (large) ::madvise(data.get(), rounded, MADV_HUGEPAGE);
    return data;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void FreeFileBytes::operator()(std::uint8_t* data) const { std::free(data); }

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileBytes readWholeFile(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw Failure("cannot open the input");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw Failure("input is no file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > largestMovie) throw Failure("input too large");
    FileBytes file{allocateFileBytes(static_cast<std::size_t>(size)), static_cast<std::size_t>(size)};
    if (readFully(fd.get(), 0, {file.data.get(), file.size}) != file.size) throw Failure("input shrank");
    return file;
}

void writeWholeFile(const std::string& path, std::span<const ByteSpan> pieces)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) throw CannotCreate("cannot create an output file");
    writeAllPieces(fd.get(), pieces);
    fd.close();
}

void appendToFile(const std::string& path, ByteSpan bytes)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.valid()) throw Failure("cannot open a file for appending");
    writeAll(fd.get(), bytes);
    fd.close();
}

struct InputFile::Handle {
    Fd fd;
};

InputFile::InputFile(const std::string& path)
    : handle_(std::make_unique<Handle>(Handle{Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))}))
{
    struct stat st {};
    if (!handle_->fd.valid() || ::fstat(handle_->fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure("cannot open the input");
    }
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::size() const
{
    struct stat st {};
    if (::fstat(handle_->fd.get(), &st) != 0) throw Failure("cannot take the input's size");
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::readAt(std::uint64_t position, std::span<std::uint8_t> buffer) const
{
    return readFully(handle_->fd.get(), position, buffer);
}

bool InputFile::isSameFileAs(const std::string& path) const
{
    struct stat mine {};
    struct stat other {};
    if (::fstat(handle_->fd.get(), &mine) != 0) throw Failure("cannot examine the input");
    if (::stat(path.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

struct ReplacementFile::Handle {
    std::string target;
    std::string temporary;
    Fd fd{-1};
    mode_t targetMode = 0;
    bool targetExists = false;
    bool committed = false;
};

ReplacementFile::ReplacementFile(std::string target) : handle_(std::make_unique<Handle>())
{
    Handle& h = *handle_;
    h.target = std::move(target);
    struct stat st {};
    if (::stat(h.target.c_str(), &st) == 0) {
        // No write bit is our read-only attribute; root could rename over it, we must not.
        if ((st.st_mode & 0222) == 0) throw CannotCreate("the output is read-only");
        h.targetExists = true;
        h.targetMode = st.st_mode & 07777;
    }
    const std::string folder = folderOf(h.target);
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !h.fd.valid(); ++attempt) {
        h.temporary = folder + ".kalvex-" + std::to_string(random()) + ".tmp";
        const int fd = ::open(h.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) throw CannotCreate("cannot create the output");
        h.fd = Fd(fd);
    }
    if (!h.fd.valid()) throw CannotCreate("cannot create the output");
}

ReplacementFile::~ReplacementFile()
{
    if (!handle_->committed) ::unlink(handle_->temporary.c_str());
}

void ReplacementFile::write(ByteSpan bytes) { writeAll(handle_->fd.get(), bytes); }

void ReplacementFile::commit()
{
    Handle& h = *handle_;
    if (h.targetExists && ::fchmod(h.fd.get(), h.targetMode) != 0) throw Failure("cannot keep the permissions");
    h.fd.close();
    if (::rename(h.temporary.c_str(), h.target.c_str()) != 0) throw Failure("cannot replace the output");
    h.committed = true;
}

}  // namespace kalvex
