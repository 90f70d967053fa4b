/*
 * Implements file_io.h on POSIX. Inputs are read through pread loops, either whole into memory,
 * aligned for huge pages when large, or piece by piece through InputFile, and a failing system
 * call becomes a Failure carrying errno. Outputs and the log go through
 * lumigrab::fileio::OutputFile, whose WriteError is turned into Failure, or into CannotCreate when
 * the file cannot be made. reportSuccess and reportFailure leave a call's outcome in errno for the
 * exports.
 */
#include "file_io.h"

#include "failure.h"

#include "fileio/output_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace kalvex {
namespace {

// Sizes above this (2^31 − 1) are refused with EFBIG; a file of exactly that many bytes is still
// read.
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
        // The old descriptor goes to other, which closes it when it is destroyed.
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now so that a failing close is seen.
    void close()
    {
        const int fd = fd_;
        // Cleared before closing, so the destructor never closes the descriptor a second time,
        // even when close throws.
        fd_ = -1;
        if (::close(fd) != 0) throw Failure("cannot close a file", errno);
    }

private:
    int fd_;
};

// pread may return fewer bytes than asked, so it is repeated from position + done. EINTR retries,
// and 0 (end of file) ends the loop, so the count can come back short and callers compare it.
std::size_t readFully(int fd, std::uint64_t position, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("cannot read a file", errno);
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
    // aligned_alloc wants a size that is a multiple of the alignment, so 5 MiB rounds up to 6 MiB.
    // An empty file still asks for one aligned block, so a null result means only that memory ran
    // out.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    std::unique_ptr<std::uint8_t[], FreeFileBytes> data(static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded)));
    if (!data) throw std::bad_alloc();
    // Advice only: its result is ignored, and the memory works with ordinary pages too.
    if (large) ::madvise(data.get(), rounded, MADV_HUGEPAGE);
    return data;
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
    if (!fd.valid()) throw Failure("cannot open the input", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw Failure("cannot examine the input", errno);
    if (!S_ISREG(st.st_mode)) throw Failure("input is no file", EINVAL);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > largestMovie) throw Failure("input too large", EFBIG);
    FileBytes file{allocateFileBytes(static_cast<std::size_t>(size)), static_cast<std::size_t>(size)};
    // A file that shrank after fstat fails with no system error, which reportFailure reports as
    // EBADMSG.
    if (readFully(fd.get(), 0, {file.data.get(), file.size}) != file.size) throw Failure("input shrank");
    return file;
}

void writeWholeFile(const std::string& path, std::span<const ByteSpan> pieces)
{
    // The name is library-chosen: a link at path is replaced, and the file is not flushed to disk
    // before commit.
    ReplacementFile file(path, OutputName::ChosenByLibrary);
    file.write(pieces);
    file.commit();
}

struct InputFile::Handle {
    Fd fd;
};

InputFile::InputFile(const std::string& path)
    : handle_(std::make_unique<Handle>(Handle{Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))}))
{
    struct stat st {};
    // When open failed, fstat is skipped, so errno is the one open left.
    if (!handle_->fd.valid() || ::fstat(handle_->fd.get(), &st) != 0) throw Failure("cannot open the input", errno);
    if (!S_ISREG(st.st_mode)) throw Failure("input is no file", EINVAL);
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::size() const
{
    struct stat st {};
    // Taken anew on each call, so it follows the file as it grows or shrinks.
    if (::fstat(handle_->fd.get(), &st) != 0) throw Failure("cannot take the input's size", errno);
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
    if (::fstat(handle_->fd.get(), &mine) != 0) throw Failure("cannot examine the input", errno);
    // stat follows links, so a link to the projector counts as the same file. A path that cannot
    // be examined, such as a missing output, counts as another file.
    if (::stat(path.c_str(), &other) != 0) return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

struct ReplacementFile::Handle {
    lumigrab::fileio::OutputFile file;
};

ReplacementFile::ReplacementFile(std::string target, OutputName naming)
{
    using lumigrab::fileio::Flush;
    using lumigrab::fileio::Naming;
    // A file the caller named may be the only copy of its movie: it reaches the disk before it
    // takes the name. Extracted files come again from their movie and are many.
    const bool named = naming == OutputName::GivenByCaller;
    try {
        handle_ = std::make_unique<Handle>(Handle{lumigrab::fileio::OutputFile(
            target, named ? Naming::NamedByUser : Naming::ChosenByProgram, named ? Flush::ToDisk : Flush::No)});
    } catch (const lumigrab::fileio::WriteError& e) {
        // A refusal of the library's own (a read-only target, a FIFO) is a permission matter.
        throw CannotCreate("cannot create the output", e.error() != 0 ? e.error() : EACCES);
    }
}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::write(ByteSpan bytes)
{
    try {
        handle_->file.write(bytes);
    } catch (const lumigrab::fileio::WriteError& e) {
        throw Failure("cannot write the output", e.error());
    }
}

void ReplacementFile::write(std::span<const ByteSpan> pieces)
{
    try {
        handle_->file.write(pieces);
    } catch (const lumigrab::fileio::WriteError& e) {
        throw Failure("cannot write the output", e.error());
    }
}

void ReplacementFile::commit()
{
    try {
        handle_->file.commit();
    } catch (const lumigrab::fileio::WriteError& e) {
        throw Failure("cannot replace the output", e.error());
    }
}

struct LogFile::Handle {
    std::string path;
    std::optional<lumigrab::fileio::OutputFile> file;
};

LogFile::LogFile(std::string path) : handle_(std::make_unique<Handle>(Handle{std::move(path), std::nullopt})) {}

LogFile::~LogFile() = default;

void LogFile::append(ByteSpan line)
{
    Handle& h = *handle_;
    try {
        // The first line makes the log, written and committed over any old log, then kept open for
        // later lines. If that commit fails, file stays empty and the next line tries again.
        if (h.file) {
            h.file->append(line);
            return;
        }
        lumigrab::fileio::OutputFile file(h.path, lumigrab::fileio::Naming::ChosenByProgram, lumigrab::fileio::Flush::No);
        file.write(line);
        file.commit();
        h.file = std::move(file);
    } catch (const lumigrab::fileio::WriteError& e) {
        throw Failure("cannot write the log", e.error());
    }
}

void LogFile::finish()
{
    // Only when no line was appended: an empty file then replaces an earlier log.
    if (!handle_->file) writeWholeFile(handle_->path, {});
}

void reportSuccess() noexcept { errno = 0; }

void reportFailure() noexcept
{
    // Rethrows the exception being handled to tell its type; outside a catch block this would end
    // the program. A Failure without a system error, and any unknown exception, becomes EBADMSG.
    try {
        throw;
    } catch (const Failure& failure) {
        errno = failure.systemError() != 0 ? failure.systemError() : EBADMSG;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EBADMSG;
    }
}

}  // namespace kalvex
