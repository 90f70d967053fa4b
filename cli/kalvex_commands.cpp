/*
 * The decompress, compress and exe2swf commands, each a thin wrapper over one call of the resource
 * library. Each checks its operands, the output folder and the input's first bytes before the
 * call, so common failures get a precise message without touching the library. After the call,
 * errno is captured at once and handed to failureCause to name the reason. kalvexCommands lists
 * the three with their usage text.
 */
#include "command.h"
#include "file_bytes.h"
#include "kalvex_support.h"
#include "output_folder.h"

#include "kalvex.h"
#include "swf/body_decompress.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumigrab::cli {
namespace {

// The library pads a compressed body that ends early with zeros, as its callers rely on; a
// user asking for the movie must hear instead that it is cut short, and how much there is.
std::optional<std::string> cutShort(const std::string& movie)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileBytes(movie);
    } catch (const std::exception&) {
        return std::nullopt;  // the library's call says why it cannot be read
    }
    // Anything but a CWS file with a full 8-byte header is left to the checks elsewhere.
    if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 3, "CWS")) return std::nullopt;
    // The announced length is little-endian at offset 4 and counts the 8 header bytes; the top
    // byte is widened first so shifting it by 24 stays unsigned.
    const std::uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t{bytes[7]} << 24;
    // Below 8, length - 8 would wrap around as unsigned; such a header is left for the library to
    // judge.
    if (length < 8) return std::nullopt;
    // Only counted: the body itself is not needed.
    const swf::StreamResult body = swf::inflateStream(
        swf::wholeSource(std::span(bytes).subspan(8)), [](std::span<const std::uint8_t>) {}, length - 8);
    // Damaged rather than short: the library refuses it itself.
    if (body.end == swf::StreamEnd::Damaged) return std::nullopt;
    const std::uint64_t inflated = body.produced;
    // A body that inflates to the full length is complete. Example: a header announcing 1000 bytes
    // expects 992; if 600 come out, the message says it holds 600 of the 992.
    if (inflated >= length - 8) return std::nullopt;
    return movie + " is cut short: its compressed body holds " + std::to_string(inflated) + " of the " +
           std::to_string(length - 8) + " bytes its header announces; nothing was written";
}

int runDecompress(const Arguments& a, Console& io)
{
    requireOperands(a, 1, 2, "decompress");
    const std::string& movie = a.operands[0];
    // Without OUTDIR the movie's own folder is used, so the output, named like the movie, replaces
    // it.
    const std::string folder = a.operands.size() > 1 ? withSeparator(a.operands[1]) : folderOf(movie);
    if (const auto status = missingFolder(io, folder)) return *status;
    const std::string output = folder + fileNameOf(movie);
    const Signature sig = signatureOf(movie);
    if (sig.error) return fail(io, "cannot read " + movie + ": " + *sig.error);
    if (sig.bytes != "CWS") return fail(io, "could not decompress " + movie + ": " + movie + " does not start with \"CWS\"");
    // After the signature check, so cutShort only meets files known to start with CWS, and before
    // the library call, so a short body writes nothing.
    if (const auto why = cutShort(movie)) return fail(io, "could not decompress " + *why);
    if (ChangeForm(movie.c_str(), folder.c_str()) == 0) {
        // errno is read straight away, before building messages can change it.
        const int cause = errno;
        return fail(io, "could not decompress " + movie + ": " +
                            failureCause(cause, movie, output, "its compressed body is damaged"));
    }
    io.out << output << '\n';
    return kExitOk;
}

int runCompress(const Arguments& a, Console& io)
{
    requireOperands(a, 1, 2, "compress");
    const std::string& movie = a.operands[0];
    const std::string folder = a.operands.size() > 1 ? withSeparator(a.operands[1]) : folderOf(movie);
    if (const auto status = missingFolder(io, folder)) return *status;
    const std::string output = folder + fileNameOf(movie);
    // Only an uncompressed movie can be compressed: anything else would become a file
    // compressed twice that nothing reads.
    const Signature sig = signatureOf(movie);
    if (sig.error) return fail(io, "cannot read " + movie + ": " + *sig.error);
    if (sig.bytes == "CWS" || sig.bytes == "ZWS") {
        return fail(io, movie + " is compressed already (\"" + sig.bytes + "\"); nothing was written");
    }
    if (sig.bytes != "FWS") return fail(io, movie + " does not start with \"FWS\"; nothing was written");
    // ChangeMX reports 1 for success and 2 when the output cannot be created, as the message below
    // relies on; other values mean the data itself failed.
    const int32_t result = ChangeMX(movie.c_str(), folder.c_str());
    // Taken before any other call so the library's own errno is the one explained.
    const int cause = errno;
    if (result == 1) {
        io.out << output << '\n';
        return kExitOk;
    }
    const std::string why = failureCause(cause, movie, output, "its data could not be compressed");
    return fail(io, (result == 2 ? "cannot create " + output + ": " : "could not compress " + movie + ": ") + why);
}

int runExe2Swf(const Arguments& a, Console& io)
{
    requireOperands(a, 2, 2, "exe2swf");
    const std::string& projector = a.operands[0];
    const std::string& output = a.operands[1];
    // The output's identity before the call; compared with the one after, it tells whether the
    // library wrote anything.
    const auto before = fileStamp(output);
    if (Exe2Swf(projector.c_str(), output.c_str()) == 0) {
        const int cause = errno;
        return fail(io, "could not take the movie out of " + projector + ": " +
                            failureCause(cause, projector, output, "the projector is damaged or cut short"));
    }
    const auto after = fileStamp(output);
    // The library can report success without writing: a missing output, or one with the same
    // device, inode, time and size as before, means no movie was found.
    if (!after || after == before) return fail(io, projector + " holds no movie; nothing was written");
    io.out << output << '\n';
    return kExitOk;
}

}  // namespace

std::vector<Command> kalvexCommands()
{
    // Each entry pairs a name, a one-line summary and the help text with its handler.
    return {
        {"decompress", "turn a compressed movie into its uncompressed form",
         "usage: lumigrab-cli decompress MOVIE [OUTDIR]\n"
         "\n"
         "Writes the uncompressed form of the compressed movie MOVIE under its own name into\n"
         "OUTDIR, or over MOVIE itself when OUTDIR is not given. Prints the file written.\n",
         {}, runDecompress},
        {"compress", "turn an uncompressed movie into the compressed form",
         "usage: lumigrab-cli compress MOVIE [OUTDIR]\n"
         "\n"
         "Writes the compressed form of the uncompressed movie MOVIE (its version byte, 6 at least)\n"
         "under its own name into OUTDIR, or over MOVIE itself when OUTDIR is not given. Prints\n"
         "the file written. A movie that is compressed already is refused.\n",
         {}, runCompress},
        {"exe2swf", "take the movie out of a projector executable",
         "usage: lumigrab-cli exe2swf PROJECTOR OUTFILE\n"
         "\n"
         "Writes the movie appended to the projector PROJECTOR to OUTFILE and prints its name.\n"
         "A projector without a movie writes nothing and gives exit status 1.\n",
         {}, runExe2Swf},
    };
}

}  // namespace lumigrab::cli
