// Everything the library asks of the platform's file system, in one place so that each
// platform has its own twin of the implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kalvex {

using ByteSpan = std::span<const std::uint8_t>;

// The file name of a path: what follows its last separator, or the whole path.
std::string_view fileNameOf(std::string_view path);

// Releases memory that readWholeFile allocated.
struct FreeFileBytes {
    void operator()(std::uint8_t* data) const;
};

// A whole file in memory; not zero-filled, every byte comes from the file.
struct FileBytes {
    std::unique_ptr<std::uint8_t[], FreeFileBytes> data;
    std::size_t size = 0;
    ByteSpan bytes() const { return {data.get(), size}; }
};

// Reads the whole file. Files of 2 GiB or more are refused: positions in a movie are 32-bit.
FileBytes readWholeFile(const std::string& path);

// Creates `path` (or truncates it) and writes `pieces` one after another.
void writeWholeFile(const std::string& path, std::span<const ByteSpan> pieces);

// Appends `bytes` to the file at `path`, which must exist.
void appendToFile(const std::string& path, ByteSpan bytes);

// A file opened for reading with a position, for copying through a small buffer.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const;
    // Reads from `position` until `buffer` is full or the file ends; returns the bytes read.
    std::size_t readAt(std::uint64_t position, std::span<std::uint8_t> buffer) const;
    // True when `path` names this very file (not only an equal copy).
    bool isSameFileAs(const std::string& path) const;

private:
    struct Handle;  // the platform's open file
    std::unique_ptr<Handle> handle_;
};

// A file that replaces `target` only once it is complete: it is written under a temporary
// name beside the target and renamed over it by commit(); without commit() the temporary
// file is removed and the target stays as it was. A target that exists read-only is never
// replaced, and a replaced target's permission bits carry over.
class ReplacementFile {
public:
    // Throws CannotCreate when the target is read-only or the temporary file cannot be made.
    explicit ReplacementFile(std::string target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(ByteSpan bytes);
    void commit();

private:
    struct Handle;  // the platform's open temporary file and what it needs to commit it
    std::unique_ptr<Handle> handle_;
};

}  // namespace kalvex
