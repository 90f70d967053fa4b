/*
 * Shared steps for the library commands: reading a file's signature, checking operands and the
 * output folder before a call, and turning the errno a failed call leaves into a message.
 * failureCause reuses signatureOf and stat so it can blame the input, the output file or the file
 * system, in that order.
 */
#include "kalvex_support.h"

#include "output_folder.h"

#include "fileio/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumigrab::cli {

Signature signatureOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {"", std::error_code(errno, std::generic_category()).message()};
    std::string bytes(3, '\0');
    in.read(bytes.data(), 3);
    // A file shorter than 3 bytes gives fewer bytes, which match no signature.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return {bytes, std::nullopt};
}

bool isSystemCause(int cause) { return cause != 0 && cause != EBADMSG && cause != ENOMEM; }

std::string failureCause(int cause, const std::string& input, const std::string& output, const std::string& otherwise)
{
    const Signature sig = signatureOf(input);
    if (sig.error) return "cannot read " + input + ": " + *sig.error;
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return output + " is not a regular file";
        // No write bit at all, or a denied write that access confirms, marks the output read-only.
        if ((info.st_mode & 0222) == 0 || (cause == EACCES && ::access(output.c_str(), W_OK) != 0)) {
            return output + " is read-only";
        }
    }
    if (cause == ENOMEM) return "out of memory";
    // No cause, or one such as EBADMSG, points at the data, so the caller's wording is used.
    if (!isSystemCause(cause)) return otherwise;
    const std::string folder = folderOf(output);
    // A bare output name lies in the current folder, given as ".".
    return "cannot write " + output + ": " + fileio::describeError(cause, folder.empty() ? "." : folder);
}

FileStamp fileStamp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::tuple(info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size);
}

int fail(Console& io, const std::string& message)
{
    // Flushed first so what was already printed to stdout appears before the error.
    io.out.flush();
    io.err << "lumigrab-cli: " << message << '\n';
    return kExitFailed;
}

void requireOperands(const Arguments& a, std::size_t min, std::size_t max, const char* command)
{
    if (a.operands.size() < min || a.operands.size() > max) {
        // Example: decompress with three operands reads "decompress takes 1 or 2 operands, not 3".
        throw UsageError(std::string(command) + " takes " +
                         (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
                         " operands, not " + std::to_string(a.operands.size()));
    }
}

std::optional<int> missingFolder(Console& io, const std::string& folder)
{
    std::error_code ec;
    // Empty means the current folder; an error from is_directory counts as missing.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return fail(io, "output folder " + folder + " does not exist");
    }
    return std::nullopt;
}

}  // namespace lumigrab::cli
