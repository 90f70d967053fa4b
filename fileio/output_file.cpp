/*
 * Writes a file whole beside its target and only then puts it in the target's place. The
 * constructor checks the target and has State::openBeside open either an unnamed O_TMPFILE file in
 * the target's folder or a new file under a random hidden name; the two write overloads or
 * stream() fill it, and commit() copies the old file's owner and mode, calls fsync unless told not
 * to, and names it with linkat or rename. State is shared by all of these; its destructor drops
 * the new file unless commit() got through.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace lumigrab::fileio {
namespace {

namespace fs = std::filesystem;

// Links followed one after another before a name counts as a loop, as the kernel counts them.
constexpr int largestLinkChain = 40;
// Room left in a file name for the hidden temporary name's dot, tag and suffix.
constexpr std::size_t longestKeptName = NAME_MAX - 16;

// Lets unique_ptr close a stream made by fdopen, which also closes the descriptor it took over.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A bare name such as "a.png" lies in ".", so links and hidden names resolve beside it.
fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

[[noreturn]] void fail(const fs::path& path, const std::string& reason, int error)
{
    throw WriteError(path, reason, error);
}

// The message describes the cause in terms of the folder the file goes into.
[[noreturn]] void failWithErrno(const fs::path& path, int error)
{
    fail(path, describeError(error, folderOf(path)), error);
}

// The file a user-named path leads to once every link on the way is followed; a dangling
// link leads to the name it holds, where the new file is made.
fs::path followLinks(fs::path path)
{
    // Each step reads one link; a relative target is resolved from the link's own folder. For
    // dir/chain.png → "link.png" → "elsewhere/real.png" the result is dir/elsewhere/real.png.
    // lstat failing, as on a dangling target, ends the walk at that name; 40 links in a row fail
    // with ELOOP, as a link to itself does.
    for (int step = 0; step < largestLinkChain; ++step) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) failWithErrno(path, ec.value());
        path = next.is_absolute() ? next : folderOf(path) / next;
    }
    failWithErrno(path, ELOOP);
}

// Only reached for targets that are neither folder, regular file nor link.
const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Eight characters drawn from 36, so a clash with an existing name is rare and only costs a retry.
std::string randomTag()
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::string tag(8, '0');
    for (char& c : tag) c = digits[random() % 36];
    return tag;
}

// A hidden name beside `path` that nobody uses.
fs::path hiddenNameBeside(const fs::path& path)
{
    std::string name = path.filename().string();
    // The added ".", "." + tag and ".tmp" take 14 characters, so the shortened name still fits
    // NAME_MAX.
    if (name.size() > longestKeptName) name.resize(longestKeptName);
    return folderOf(path) / ("." + name + "." + randomTag() + ".tmp");
}

}  // namespace

// ENOENT, ENOTDIR and permission errors name the folder; unknown codes fall back to the system's
// text for the code.
std::string describeError(int error, const fs::path& folder)
{
    switch (error) {
    case ENOENT:
        return "the folder '" + folder.string() + "' does not exist";
    case ENOTDIR:
        return "'" + folder.string() + "' is not a folder";
    case EACCES:
    case EPERM:
        return "no permission to write in '" + folder.string() + "'";
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than this file system or the process's file size limit allows";
    case ENAMETOOLONG:
        return "the name is too long";
    case EIO:
        return "the disk reported an input/output error";
    default:
        return std::generic_category().message(error);
    }
}

// Everything one OutputFile owns: the destination, the open new file, how it gets its name and
// what it must copy from the file it replaces.
struct OutputFile::State {
    fs::path finalPath;
    int fd = -1;
    // Once set, it owns the descriptor and fd is -1.
    std::unique_ptr<std::FILE, FileCloser> stream;
    bool unnamed = false;     // made with O_TMPFILE: it has no name until it is linked in
    fs::path temporary;       // its hidden name otherwise
    bool toStandardOutput = false;
    Flush flush = Flush::ToDisk;
    bool replacesFile = false;  // a regular file stands at finalPath: keep its mode and owner
    // lstat of the replaced file, whose uid, gid and mode commit() copies.
    struct stat replaced {};
    bool committed = false;

    // Closes through the stream when one was taken, else the bare descriptor. An unnamed file
    // disappears with its last descriptor; a hidden one is unlinked unless commit() got through,
    // since after the rename the hidden name no longer exists.
    ~State()
    {
        if (stream) {
            stream.reset();
        } else if (fd >= 0) {
            ::close(fd);
        }
        if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
    }

    int descriptor() const { return stream ? ::fileno(stream.get()) : fd; }

    // O_TMPFILE makes a file with no name in the folder; mode 0666 is cut by the umask. If it
    // fails or /proc is missing, the code falls back to a named file, whose errors such as ENOENT
    // are then reported.
    void openBeside()
    {
        const fs::path folder = folderOf(finalPath);
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Linking it in later goes through /proc; without /proc it could never get its name.
            if (::access(procPath().c_str(), F_OK) == 0) {
                unnamed = true;
                return;
            }
            ::close(fd);
            fd = -1;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = hiddenNameBeside(finalPath);
            // O_EXCL with O_NOFOLLOW never opens an existing file or link; a taken name just means
            // another tag, up to 100 tries, and any other error stops at once.
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                temporary = name;
                return;
            }
            if (errno != EEXIST) failWithErrno(finalPath, errno);
        }
        failWithErrno(finalPath, EEXIST);
    }

    std::string procPath() const { return "/proc/self/fd/" + std::to_string(descriptor()); }

    // chown comes first because a change of owner can clear set-ID bits, which fchmod then
    // restores with the full 07777 mode. A process that is not root gets EPERM and keeps its own
    // owner.
    void keepOwnerAndMode() const
    {
        if (!replacesFile) return;
        const int out = descriptor();
        // Only root may give a file away; anyone else keeps what the process may keep.
        if (::fchown(out, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) failWithErrno(finalPath, errno);
        if (::fchmod(out, replaced.st_mode & 07777) != 0) failWithErrno(finalPath, errno);
    }

    // Links the unnamed file in at `name`; false when something stands there already.
    bool linkAt(const fs::path& name) const
    {
        // AT_SYMLINK_FOLLOW makes linkat follow the /proc entry to the open file itself, giving
        // the unnamed file a name.
        if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) failWithErrno(finalPath, errno);
        return false;
    }

    // An unnamed file is linked straight at the final name when that is free, with no rename.
    // Otherwise it goes under a hidden name first, because linkat never replaces; rename then
    // swaps it over the old file in one step, and a link at the final name is itself replaced, not
    // followed.
    void giveName()
    {
        if (unnamed) {
            if (linkAt(finalPath)) return;
            // Something stands at the name: link under a hidden name, then rename over it.
            for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
                const fs::path name = hiddenNameBeside(finalPath);
                if (linkAt(name)) temporary = name;
            }
            if (temporary.empty()) failWithErrno(finalPath, EEXIST);
        }
        if (::rename(temporary.c_str(), finalPath.c_str()) != 0) failWithErrno(finalPath, errno);
    }
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The order matters: links are resolved first, then the resolved name is examined, and only then
// is the new file opened beside it.
OutputFile::OutputFile(const fs::path& target, Naming naming, Flush flush) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.flush = flush;
    if (target.empty() || !target.has_filename()) fail(target, "no file name given", EINVAL);
    // A program-chosen name is kept as given, so a link standing there is replaced by the rename
    // rather than written through.
    s.finalPath = naming == Naming::NamedByUser ? followLinks(target) : target;
    struct stat st {};
    if (::lstat(s.finalPath.c_str(), &st) != 0) {
        // ENOENT just means a new file; any other lstat error stops.
        if (errno != ENOENT) failWithErrno(s.finalPath, errno);
    } else if (S_ISDIR(st.st_mode)) {
        fail(s.finalPath, "it is a folder", EISDIR);
    } else if (S_ISREG(st.st_mode)) {
        // Root may write anything: the missing write bits still say the file is not to change.
        if ((st.st_mode & 0222) == 0 || (::access(s.finalPath.c_str(), W_OK) != 0 && errno == EACCES)) {
            // Error code 0: the refusal is the program's own. No write bits at all refuse even
            // root; otherwise only an EACCES from access() refuses, and access() checks the real
            // user.
            fail(s.finalPath, "the file is read-only", 0);
        }
        s.replacesFile = true;
        s.replaced = st;
    } else if (!S_ISLNK(st.st_mode)) {
        // FIFOs, devices and sockets are refused, since renaming over them would replace the
        // special file.
        fail(s.finalPath, std::string("it is ") + kindOf(st.st_mode) + ", not a regular file", 0);
    }
    s.openBeside();
}

OutputFile OutputFile::standardOutput()
{
    auto state = std::make_unique<State>();
    state->finalPath = "-";
    state->toStandardOutput = true;
    // A duplicate with close-on-exec, so closing State's descriptor leaves STDOUT_FILENO open.
    state->fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (state->fd < 0) fail("-", "standard output is closed", errno);
    return OutputFile(std::move(state));
}

OutputFile::~OutputFile() = default;
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;

// Loops because write may take only part of the bytes; EINTR retries, and a write of 0 bytes is
// reported as a full disk.
void OutputFile::write(std::span<const std::uint8_t> bytes)
{
    State& s = *state_;
    if (s.stream) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), s.stream.get()) != bytes.size()) failWithErrno(s.finalPath, errno);
        return;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(s.fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWithErrno(s.finalPath, n < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void OutputFile::write(std::span<const std::span<const std::uint8_t>> pieces)
{
    State& s = *state_;
    // Through a stream the pieces go one by one via fwrite, so stdio's buffer stays in order.
    if (s.stream) {
        for (const auto piece : pieces) write(piece);
        return;
    }
    // Empty pieces are dropped, and at most 512 iovecs go into each writev call.
    constexpr std::size_t batch = 512;
    std::vector<iovec> vectors;
    for (const auto piece : pieces) {
        if (!piece.empty()) vectors.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    }
    for (std::size_t first = 0; first < vectors.size();) {
        const int count = static_cast<int>(std::min(batch, vectors.size() - first));
        const ssize_t n = ::writev(s.fd, vectors.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWithErrno(s.finalPath, n < 0 ? errno : ENOSPC);
        // Step over what was written; a piece written in part is taken up where it stopped.
        auto left = static_cast<std::size_t>(n);
        while (first < vectors.size() && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
        // Example: pieces of 10, 20 and 30 bytes with 25 written: the first is stepped over, 15
        // are left, and the second continues at its 16th byte with 5 to go.
        if (left > 0) {
            vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
}

std::FILE* OutputFile::stream()
{
    State& s = *state_;
    if (!s.stream) {
        // fdopen takes over the descriptor; fd is cleared so it is not closed twice, and later
        // calls return the same stream.
        s.stream.reset(::fdopen(s.fd, "wb"));
        if (!s.stream) failWithErrno(s.finalPath, errno);
        s.fd = -1;
    }
    return s.stream.get();
}

void OutputFile::commit()
{
    State& s = *state_;
    // fflush puts buffered bytes into the file before fsync and naming; ferror catches an earlier
    // failed write. When errno says nothing, EIO is reported.
    if (s.stream && (std::fflush(s.stream.get()) != 0 || std::ferror(s.stream.get()))) {
        failWithErrno(s.finalPath, errno != 0 ? errno : EIO);
    }
    // Standard output is only flushed: nothing is replaced, synced or renamed.
    if (s.toStandardOutput) {
        s.committed = true;
        return;
    }
    // Mode and owner are set before naming, so the name never shows the new file with the wrong
    // permissions; fsync before naming keeps a power loss from leaving the name on unwritten data.
    s.keepOwnerAndMode();
    if (s.flush == Flush::ToDisk && ::fsync(s.descriptor()) != 0) failWithErrno(s.finalPath, errno);
    s.giveName();
    s.committed = true;
}

void OutputFile::append(std::span<const std::uint8_t> bytes)
{
    State& s = *state_;
    const int out = s.descriptor();
    // The current end is remembered so a failed write can be cut back to it.
    const off_t before = ::lseek(out, 0, SEEK_END);
    if (before < 0) failWithErrno(s.finalPath, errno);
    try {
        write(bytes);
        if (s.stream && std::fflush(s.stream.get()) != 0) failWithErrno(s.finalPath, errno);
    } catch (const WriteError&) {
        // errno is saved and restored around ftruncate and lseek so the rethrown error's context
        // keeps the write's cause.
        const int error = errno;
        if (::ftruncate(out, before) == 0) ::lseek(out, before, SEEK_SET);
        errno = error;
        throw;
    }
}

const fs::path& OutputFile::finalPath() const { return state_->finalPath; }

// Uses Flush::ToDisk; if the write throws, the destructor drops the new file and the target stays.
void writeWholeFile(const fs::path& target, std::span<const std::uint8_t> bytes, Naming naming)
{
    OutputFile file(target, naming);
    file.write(bytes);
    file.commit();
}

}  // namespace lumigrab::fileio
