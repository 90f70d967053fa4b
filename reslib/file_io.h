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

// Who chose an output's name: a link standing at a name the library chose is replaced, never
// written through; a link at a name the caller gave is followed to the file it names.
enum class OutputName { ChosenByLibrary, GivenByCaller };

// Writes `pieces` one after another as the whole file `path` (see ReplacementFile).
void writeWholeFile(const std::string& path, std::span<const ByteSpan> pieces);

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

// A file that replaces `target` only once it is complete: it is written beside the target
// (without a name where the system allows it, else under a hidden temporary name) and put in
// its place by commit(); without commit() it is dropped and the target stays as it was. A
// target that exists read-only, or that is no regular file, is never replaced; a replaced
// target's permission bits (and on POSIX its owner and group, where the process may) carry over.
// A file the caller named reaches the disk before it takes its name.
class ReplacementFile {
public:
    // Throws CannotCreate when the target is refused or the new file cannot be made.
    ReplacementFile(std::string target, OutputName naming);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(ByteSpan bytes);
    // Writes `pieces` one after another.
    void write(std::span<const ByteSpan> pieces);
    void commit();

private:
    struct Handle;  // the platform's open temporary file and what it needs to commit it
    std::unique_ptr<Handle> handle_;
};

// A log at a name the library chose: its first line replaces any earlier log with a new file,
// as ReplacementFile does, and later lines are appended to that file whole, so that a failure
// never empties the log nor leaves half a line, and a link at its name is never written through.
class LogFile {
public:
    explicit LogFile(std::string path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void append(ByteSpan line);
    // Replaces an earlier log with an empty one when nothing was appended.
    void finish();

private:
    struct Handle;  // the platform's open log
    std::unique_ptr<Handle> handle_;
};

}  // namespace kalvex
