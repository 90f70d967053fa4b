/*
 * Reads a file that a movie asks to load, only from inside a folder fixed at construction. read
 * cuts off the query and fragment, refuses schemes, and percent-decodes. It then refuses absolute,
 * backslash and NUL paths and resolves "." and ".." against a base without climbing above the
 * root. The joined path is canonicalised and checked to lie under the folder before it is opened,
 * confirmed to be a regular file and read. Every refusal comes back as a GateFile carrying an
 * error message; folderOf and baseOf derive the base for later reads.
 */
#include "file_gate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lumigrab::player {
namespace {

// Owns an open file descriptor.
class Fd {
public:
    // A failed open stores -1, and then nothing is closed.
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

GateFile refused(std::string why) {
    GateFile f;
    f.error = std::move(why);
    return f;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // "%4" at the end gives i + 2 == size and is refused; "a%41" decodes to "aA".
        if (i + 2 >= s.size()) {
            return std::nullopt;
        }
        const int high = hexValue(s[i + 1]);
        const int low = hexValue(s[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// "name:" before any "/": a URL with a scheme (http:, file:, javascript: ...).
bool hasScheme(std::string_view s) {
    const std::size_t colon = s.find(':');
    // "x:y" has a scheme; in "a/b:c" the colon follows a slash, so it has none; with no slash,
    // find returns npos, which is greater than any colon.
    return colon != std::string_view::npos && s.find('/') > colon;
}

// Every component of the folder must match in order and the file must have at least one more, so
// the folder itself is not inside itself.
bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (f == file.end() || *f != *d) {
            return false;
        }
    }
    return f != file.end();
}

}  // namespace

FileGate::FileGate(std::filesystem::path folder) {
    // An empty, missing or non-directory folder leaves folder_ empty, and read then refuses
    // everything.
    if (folder.empty()) {
        return;
    }
    std::error_code ec;
    folder_ = std::filesystem::canonical(folder, ec);
    if (ec || !std::filesystem::is_directory(folder_, ec)) {
        folder_.clear();
    }
}

std::string FileGate::folderOf(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    // "a/b/c.swf" gives "a/b"; a name with no slash gives an empty base.
    return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

std::string FileGate::baseOf(const std::filesystem::path& movieFolder) const {
    const std::string relative = movieFolder.lexically_relative(folder_).generic_string();
    // A folder outside the root, or the root itself, gives an empty base.
    return relative == "." || relative.starts_with("..") ? std::string() : relative;
}

GateFile FileGate::read(std::string_view url, std::string_view base) const {
    // Messages quote at most the first 200 characters of the raw address.
    const std::string quoted = "\"" + std::string(url.substr(0, 200)) + "\"";
    if (folder_.empty()) {
        return refused("the movie has no folder to load " + quoted + " from");
    }
    // Cut before decoding, so an encoded ? or # stays part of the file name.
    url = url.substr(0, url.find_first_of("?#"));
    if (hasScheme(url)) {
        return refused(quoted + " names another place than the movie's folder");
    }
    const auto decoded = percentDecoded(url);
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return refused(quoted + " is not a well-formed address");
    }
    // Checked again after decoding because %3A decodes to a colon.
    if (decoded->empty() || decoded->front() == '/' || decoded->find('\\') != std::string::npos ||
        hasScheme(*decoded)) {
        return refused(quoted + " is not a relative path with / separators");
    }
    std::vector<std::string> parts;
    // Base parts go in first, then the address's. With base "a" and address "../../x", the first
    // ".." pops "a" and the second finds nothing to pop, so the address is refused.
    const auto split = [&parts](std::string_view path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            if (part == "..") {
                if (parts.empty()) {
                    return false;
                }
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            start = end + 1;
        }
        return true;
    };
    if (!split(base) || !split(*decoded) || parts.empty()) {
        return refused(quoted + " leads out of the movie's folder");
    }
    std::filesystem::path path = folder_;
    std::string relative;
    for (const std::string& part : parts) {
        path /= part;
        relative += (relative.empty() ? "" : "/") + part;
    }
    std::error_code ec;
    // canonical resolves links, so the inside check below refuses a link that points out of the
    // folder.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
        return refused(quoted + " was not found beside the movie");
    }
    if (!inside(real, folder_)) {
        return refused(quoted + " leads out of the movie's folder");
    }
    // O_NONBLOCK keeps opening a FIFO from waiting; such a path is then refused by the S_ISREG
    // check.
    const Fd fd(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return refused(quoted + " cannot be read: " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return refused(quoted + " is not a file");
    }
    // The size is checked before the buffer is allocated.
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxLoadedFileBytes) {
        return refused(quoted + " is larger than " + std::to_string(kMaxLoadedFileBytes >> 20) + " MB");
    }
    GateFile file;
    file.relative = std::move(relative);
    file.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = ::read(fd.get(), file.bytes.data() + got, file.bytes.size() - got);
        // An interrupted read is retried; an error or end of file stops the loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    file.bytes.resize(got);  // a file cut short while read gives what was there
    return file;
}

}  // namespace lumigrab::player
