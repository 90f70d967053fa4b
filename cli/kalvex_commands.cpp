#include "command.h"
#include "kalvex_support.h"
#include "output_folder.h"

#include "kalvex.h"

#include <sys/stat.h>

#include <optional>
#include <tuple>

namespace lumigrab::cli {
namespace {

// Says why a conversion may have failed, from what can be seen from outside.
std::string whyNot(const std::string& movie, const std::string& output, const char* wanted)
{
    const Signature sig = signatureOf(movie);
    if (sig.error) return "cannot read " + movie + ": " + *sig.error;
    if (sig.bytes != wanted) return movie + " does not start with \"" + wanted + "\"";
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0 && (info.st_mode & 0222) == 0) return output + " is read-only";
    return "";
}

int runDecompress(const Arguments& a, Console& io)
{
    requireOperands(a, 1, 2, "decompress");
    const std::string& movie = a.operands[0];
    const std::string folder = a.operands.size() > 1 ? withSeparator(a.operands[1]) : folderOf(movie);
    if (const auto status = missingFolder(io, folder)) return *status;
    const std::string output = folder + fileNameOf(movie);
    if (ChangeForm(movie.c_str(), folder.c_str()) == 0) {
        const std::string why = whyNot(movie, output, "CWS");
        return fail(io, "could not decompress " + movie + ": " +
                            (why.empty() ? "its compressed body is damaged, or " + output + " cannot be written" : why));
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
    switch (ChangeMX(movie.c_str(), folder.c_str())) {
    case 1:
        io.out << output << '\n';
        return kExitOk;
    case 2:
        return fail(io, "cannot create " + output);
    default: {
        const std::string why = whyNot(movie, output, "FWS");
        return fail(io, "could not compress " + movie + ": " + (why.empty() ? "writing " + output + " failed" : why));
    }
    }
}

// What identifies one version of a file: a rewrite changes at least one of these.
std::optional<std::tuple<dev_t, ino_t, long, long, off_t>> fileStamp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::tuple(info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size);
}

int runExe2Swf(const Arguments& a, Console& io)
{
    requireOperands(a, 2, 2, "exe2swf");
    const std::string& projector = a.operands[0];
    const std::string& output = a.operands[1];
    const auto before = fileStamp(output);
    if (Exe2Swf(projector.c_str(), output.c_str()) == 0) {
        const Signature sig = signatureOf(projector);
        return fail(io, "could not take the movie out of " + projector + ": " +
                            (sig.error ? *sig.error : "the projector is damaged, or " + output + " cannot be written"));
    }
    const auto after = fileStamp(output);
    if (!after || after == before) return fail(io, projector + " holds no movie; nothing was written");
    io.out << output << '\n';
    return kExitOk;
}

}  // namespace

std::vector<Command> kalvexCommands()
{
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
         "Writes the compressed form of MOVIE (version byte 6) under its own name into OUTDIR,\n"
         "or over MOVIE itself when OUTDIR is not given. Prints the file written.\n",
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
