/*
 * Test-side file helpers built on the ANSI Win32 functions, so paths reach the system as bytes of
 * the system code page, just as the library's callers pass them. Every failure throws
 * std::runtime_error naming the path. ScratchFolder picks a numbered folder under the temporary
 * path, and its destructor hands it to removeTree, which walks the names from namesIn depth first.
 * Folder paths are joined by plain concatenation, so each folder path here ends with a backslash.
 */
#include "ansi_files.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

namespace kalvex::testing {
namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

struct FindCloser {
    void operator()(HANDLE h) const { ::FindClose(h); }
};
using OwnedFind = std::unique_ptr<void, FindCloser>;

// Grants read sharing only, so while this handle is open no one else can open the file for
// writing.
OwnedHandle open(const std::string& path, DWORD access, DWORD disposition)
{
    HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return OwnedHandle(h);
}

void removeTree(const std::string& folder)
{
    // Contents go before the folder itself, because RemoveDirectoryA removes only an empty folder.
    for (const std::string& name : namesIn(folder)) {
        const std::string path = folder + name;
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // The trailing backslash is needed because namesIn appends "*" directly and children
            // are joined by concatenation.
            removeTree(path + "\\");
        } else {
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(path.c_str());
        }
    }
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

void makeFolder(const std::string& path)
{
    if (!::CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("cannot create " + path);
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const OwnedHandle file = open(path, GENERIC_WRITE, CREATE_ALWAYS);
    DWORD written = 0;
    // A single WriteFile call; a short count is treated as a failure, like a failed call.
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes readFile(const std::string& path)
{
    const OwnedHandle file = open(path, GENERIC_READ, OPEN_EXISTING);
    // The buffer is sized from the current length and must then be filled by one read, or the call
    // throws.
    Bytes bytes(::GetFileSize(file.get(), nullptr));
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
        got != bytes.size()) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

bool fileExists(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    // The folder must already end with a separator, since the pattern is the folder followed by
    // "*".
    HANDLE first = ::FindFirstFileA((folder + "*").c_str(), &found);
    // A folder that cannot be searched, or is missing, yields an empty list rather than a throw.
    if (first == INVALID_HANDLE_VALUE) return names;
    const OwnedFind search(first);
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(search.get(), &found));
    return names;
}

ScratchFolder::ScratchFolder()
{
    char temp[MAX_PATH + 1];
    // GetTempPathA returns a length larger than the buffer when the path does not fit, hence the
    // check against MAX_PATH.
    const DWORD length = ::GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
    // The process id keeps concurrent test processes apart; the counter takes the first number not
    // yet in use.
    const std::string stem = std::string(temp, length) + "kalvex-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (int n = 0;; ++n) {
        path_ = stem + std::to_string(n);
        if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
        // Any error other than an existing name stops the search instead of looping forever.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + path_);
    }
    // Added after creation so that every path built from path() is a plain concatenation.
    path_ += '\\';
}

// Runs even when a test fails, taking the whole tree with it.
ScratchFolder::~ScratchFolder() { removeTree(path_); }

}  // namespace kalvex::testing
