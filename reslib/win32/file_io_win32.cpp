// The Win32 twin of the library's file layer. Paths are ANSI strings of the system code page
// and go to the ANSI file functions as they stand.
#include "file_io.h"

#include "failure.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string_view>
#include <utility>

namespace kalvex {
namespace {

constexpr std::uint64_t largestMovie = std::numeric_limits<std::int32_t>::max();
// ReadFile and WriteFile take a 32-bit count; smaller pieces keep every call well inside it.
constexpr std::size_t largestTransfer = std::size_t{1} << 30;
constexpr DWORD shareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Attributes a replaced file keeps; read-only targets are refused before they matter.
constexpr DWORD keptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int lastError() { return static_cast<int>(::GetLastError()); }

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
// An open file; empty when opening failed.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE h = ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Closes now so that a failing close is seen.
void closeChecked(OwnedHandle& file)
{
    if (!::CloseHandle(file.release())) throw Failure("cannot close a file", lastError());
}

bool isDiskFile(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

std::uint64_t sizeOf(HANDLE h)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0) throw Failure("cannot take a file's size", lastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

void writeAll(HANDLE h, ByteSpan bytes)
{
    while (!bytes.empty()) {
        const auto want = static_cast<DWORD>(std::min(bytes.size(), largestTransfer));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), want, &written, nullptr)) throw Failure("cannot write a file", lastError());
        // A write that takes nothing found no room.
        if (written == 0) throw Failure("cannot write a file", ERROR_DISK_FULL);
        bytes = bytes.subspan(written);
    }
}

// Reads from `position` until `buffer` is full or the file ends.
std::size_t readFully(HANDLE h, std::uint64_t position, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::uint64_t at = position + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto want = static_cast<DWORD>(std::min(buffer.size() - done, largestTransfer));
        DWORD got = 0;
        if (!::ReadFile(h, buffer.data() + done, want, &got, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            throw Failure("cannot read a file", lastError());
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

// In code page 936 these bytes open a double-byte character; the byte after one is never a
// separator, even when it is 0x5C, the backslash.
bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string folderOf(const std::string& path) { return path.substr(0, path.size() - fileNameOf(path).size()); }

}  // namespace

std::string_view fileNameOf(std::string_view path)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
        } else if (isSeparator(path[i])) {
            start = i + 1;
        }
    }
    return path.substr(start);
}

void FreeFileBytes::operator()(std::uint8_t* data) const { std::free(data); }

FileBytes readWholeFile(const std::string& path)
{
    const OwnedHandle file = openFile(path, GENERIC_READ, shareReadWrite, OPEN_EXISTING);
    if (!file) throw Failure("cannot open the input", lastError());
    if (!isDiskFile(file.get())) throw Failure("input is no file", ERROR_INVALID_FUNCTION);
    const std::uint64_t size = sizeOf(file.get());
    if (size > largestMovie) throw Failure("input too large", ERROR_FILE_TOO_LARGE);
    FileBytes bytes{std::unique_ptr<std::uint8_t[], FreeFileBytes>(static_cast<std::uint8_t*>(
                        std::malloc(std::max<std::size_t>(static_cast<std::size_t>(size), 1)))),
                    static_cast<std::size_t>(size)};
    if (!bytes.data) throw std::bad_alloc();
    if (readFully(file.get(), 0, {bytes.data.get(), bytes.size}) != bytes.size) throw Failure("input shrank");
    return bytes;
}

void writeWholeFile(const std::string& path, std::span<const ByteSpan> pieces)
{
    ReplacementFile file(path, OutputName::ChosenByLibrary);
    file.write(pieces);
    file.commit();
}

struct InputFile::Handle {
    OwnedHandle file;
};

// A projector is held exclusively while its movie is copied: nobody may write it meanwhile.
InputFile::InputFile(const std::string& path)
    : handle_(std::make_unique<Handle>(Handle{openFile(path, GENERIC_READ, 0, OPEN_EXISTING)}))
{
    if (!handle_->file) throw Failure("cannot open the input", lastError());
    if (!isDiskFile(handle_->file.get())) throw Failure("input is no file", ERROR_INVALID_FUNCTION);
}

InputFile::~InputFile() = default;

std::uint64_t InputFile::size() const { return sizeOf(handle_->file.get()); }

std::size_t InputFile::readAt(std::uint64_t position, std::span<std::uint8_t> buffer) const
{
    return readFully(handle_->file.get(), position, buffer);
}

bool InputFile::isSameFileAs(const std::string& path) const
{
    BY_HANDLE_FILE_INFORMATION mine{};
    if (!::GetFileInformationByHandle(handle_->file.get(), &mine)) throw Failure("cannot examine the input", lastError());
    // Asking for no data access passes the exclusive share mode held on the input.
    const OwnedHandle other =
        openFile(path, 0, shareReadWrite | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION theirs{};
    if (!other || !::GetFileInformationByHandle(other.get(), &theirs)) return false;
    return mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

struct ReplacementFile::Handle {
    std::string target;
    std::string temporary;
    OwnedHandle file;
    DWORD targetAttributes = 0;
    bool committed = false;
};

// Windows has no owners to keep here, and a link the caller named is replaced like a file:
// links are rare there and MoveFileEx never writes through one.
ReplacementFile::ReplacementFile(std::string target, OutputName) : handle_(std::make_unique<Handle>())
{
    Handle& h = *handle_;
    h.target = std::move(target);
    const DWORD attributes = ::GetFileAttributesA(h.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
            throw CannotCreate("the output is read-only or a folder", ERROR_ACCESS_DENIED);
        }
        h.targetAttributes = attributes & keptAttributes;
    }
    const std::string folder = folderOf(h.target);
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !h.file; ++attempt) {
        h.temporary = folder + ".kalvex-" + std::to_string(random()) + ".tmp";
        h.file = openFile(h.temporary, GENERIC_WRITE, 0, CREATE_NEW);
        const DWORD error = h.file ? ERROR_SUCCESS : ::GetLastError();
        if (!h.file && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            throw CannotCreate("cannot create the output", static_cast<int>(error));
        }
    }
    if (!h.file) throw CannotCreate("cannot create the output", ERROR_FILE_EXISTS);
}

ReplacementFile::~ReplacementFile()
{
    if (handle_->committed) return;
    handle_->file.reset();
    ::DeleteFileA(handle_->temporary.c_str());
}

void ReplacementFile::write(ByteSpan bytes) { writeAll(handle_->file.get(), bytes); }

void ReplacementFile::write(std::span<const ByteSpan> pieces)
{
    for (const ByteSpan piece : pieces) writeAll(handle_->file.get(), piece);
}

void ReplacementFile::commit()
{
    Handle& h = *handle_;
    closeChecked(h.file);
    if (h.targetAttributes != 0 && !::SetFileAttributesA(h.temporary.c_str(), h.targetAttributes)) {
        throw Failure("cannot keep the attributes", lastError());
    }
    if (!::MoveFileExA(h.temporary.c_str(), h.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw Failure("cannot replace the output", lastError());
    }
    h.committed = true;
}

// The whole log is written again with each line: it stays a file of whole lines here too.
struct LogFile::Handle {
    std::string path;
    std::string lines;
    bool written = false;
};

LogFile::LogFile(std::string path) : handle_(std::make_unique<Handle>(Handle{std::move(path), {}, false})) {}

LogFile::~LogFile() = default;

void LogFile::append(ByteSpan line)
{
    Handle& h = *handle_;
    h.lines.append(reinterpret_cast<const char*>(line.data()), line.size());
    const ByteSpan whole[] = {{reinterpret_cast<const std::uint8_t*>(h.lines.data()), h.lines.size()}};
    writeWholeFile(h.path, whole);
    h.written = true;
}

void LogFile::finish()
{
    if (!handle_->written) writeWholeFile(handle_->path, {});
}

void reportSuccess() noexcept { ::SetLastError(ERROR_SUCCESS); }

void reportFailure() noexcept
{
    try {
        throw;
    } catch (const Failure& failure) {
        ::SetLastError(failure.systemError() != 0 ? static_cast<DWORD>(failure.systemError()) : ERROR_INVALID_DATA);
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        ::SetLastError(ERROR_INVALID_DATA);
    }
}

}  // namespace kalvex
