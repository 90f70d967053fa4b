// Every file the project writes goes through OutputFile: the file is written whole beside its
// final name and only then given that name, so that the name holds the old file or the new
// one, never a part. Where Linux allows it the new file has no name at all until it is whole
// (O_TMPFILE), so that a killed run leaves nothing behind; elsewhere it has a hidden name
// (".NAME.XXXXXX.tmp") that is removed when the writing fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace lumigrab::fileio {

// Who chose the name decides what a symbolic link standing there means.
enum class Naming {
    // A name the program made up inside an output folder: a link there is replaced by the new
    // file, never written through.
    ChosenByProgram,
    // A name the user gave: a link is followed to the file it names, which is replaced in its
    // own folder.
    NamedByUser,
};

// Whether the new file reaches the disk before it takes the name. Flushing protects against a
// power loss and costs a wait for the disk on every file; files that can be made again from
// their movie in great numbers (extracted pictures and sounds) may do without.
enum class Flush { ToDisk, No };

// Why a file could not be written, with the path in the message. error() is the errno value
// behind it, or 0 when the refusal is the program's own (a read-only target, a FIFO).
class WriteError : public std::runtime_error {
public:
    WriteError(const std::filesystem::path& path, const std::string& reason, int error)
        : std::runtime_error("cannot write '" + path.string() + "': " + reason), reason_(reason), error_(error)
    {
    }
    // The message without the path, for callers that name the file their own way.
    const std::string& reason() const { return reason_; }
    int error() const { return error_; }

private:
    std::string reason_;
    int error_;
};

// The cause of a failed file operation in words a user can act on: "the disk is full",
// "no permission to write in 'FOLDER'", "the file system is read-only"...
std::string describeError(int error, const std::filesystem::path& folder);

class OutputFile {
public:
    // Prepares the replacement of `target`. Throws WriteError when the target is read-only, a
    // folder, a FIFO, a device or another kind of file that is not a regular file, or when the
    // new file cannot be made beside it.
    OutputFile(const std::filesystem::path& target, Naming naming, Flush flush = Flush::ToDisk);
    // Writes to standard output instead of a file; commit() flushes it.
    static OutputFile standardOutput();

    // Without commit() the new file is dropped and the target stays as it was.
    ~OutputFile();
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;

    void write(std::span<const std::uint8_t> bytes);
    // Writes `pieces` one after another, as many at a time as the system takes in one call.
    void write(std::span<const std::span<const std::uint8_t>> pieces);
    // A stdio stream on the new file, for encoders that write through one. Once taken, write
    // through it only.
    std::FILE* stream();

    // Gives the new file the target's mode, owner and group (when the target existed and the
    // process may), flushes it to the disk (unless told not to) and puts it in the target's place.
    void commit();

    // After commit(): appends `bytes` to the file under its name, all of them or none (a
    // failed write is cut off again), so that a log grows by whole lines.
    void append(std::span<const std::uint8_t> bytes);

    // The path the file finally gets: the target, or the file a user-named link leads to.
    const std::filesystem::path& finalPath() const;

private:
    struct State;
    explicit OutputFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Writes `bytes` as the whole file `target`.
void writeWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, Naming naming);

}  // namespace lumigrab::fileio
