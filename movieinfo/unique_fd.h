// Owner of a POSIX file descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace lumigrab::movieinfo {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads until `size` bytes are in or the file ends; the count read, or -1 on an error.
inline long readFully(int fd, void* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

}  // namespace lumigrab::movieinfo
