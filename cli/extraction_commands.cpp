#include "command.h"
#include "kalvex_support.h"
#include "output_folder.h"
#include "playable_sounds.h"
#include "png_pictures.h"

#include "fileio/output_file.h"
#include "kalvex.h"

#include <cerrno>
#include <fstream>
#include <functional>

namespace lumigrab::cli {
namespace {

// The files an extraction call wrote, as its log "Exlog.txt" lists them, one per CR LF line.
std::vector<std::string> loggedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::ifstream log(folder + "Exlog.txt", std::ios::binary);
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(folder + line);
    }
    return names;
}

using Extract = int32_t (*)(const char*, const char*);
// Playable or transparent copies written beside the library's files.
using Convert = std::function<std::vector<ConvertedFile>(const std::string& movie, const std::string& folder)>;

int runExtraction(const Arguments& a, Console& io, const char* command, Extract extract, const char* what,
                  const Convert& convert)
{
    requireOperands(a, 2, 2, command);
    const std::string& movie = a.operands[0];
    const std::string folder = withSeparator(a.operands[1]);
    if (const auto status = missingFolder(io, folder)) return *status;

    const Signature sig = signatureOf(movie);
    if (sig.error) return fail(io, "cannot read " + movie + ": " + *sig.error);
    // The library would take the compressed bytes for tags.
    if (sig.bytes == "CWS") {
        return fail(io, movie + " is compressed: run lumigrab-cli decompress " + movie + " OUTDIR first");
    }

    // The log is rewritten with each file written; a call that failed before its first file
    // leaves an earlier call's log, whose files are not this call's.
    const std::string log = folder + "Exlog.txt";
    const FileStamp logBefore = fileStamp(log);
    const int32_t result = extract(movie.c_str(), folder.c_str());
    const int cause = errno;
    const bool logWritten = fileStamp(log) != logBefore;
    const auto written = logWritten ? loggedFiles(folder) : std::vector<std::string>();
    for (const auto& name : written) io.out << name << '\n';

    int status = kExitOk;
    if (convert) {
        try {
            for (const auto& file : convert(movie, folder)) {
                if (file.error) {
                    status = fail(io, file.path + " not converted: " + *file.error);
                } else if (file.notice) {
                    io.out.flush();
                    io.err << "lumigrab-cli: " << file.path << " not converted: " << *file.notice << '\n';
                } else {
                    io.out << file.path << '\n';
                }
            }
        } catch (const std::exception& e) {
            status = fail(io, std::string("no copies converted: ") + e.what());
        }
    }
    if (isSystemCause(cause)) {
        // The file system stopped the call, not the movie: say what it refused.
        const std::string why = "cannot write into " + folder + ": " + fileio::describeError(cause, folder);
        if (written.empty()) return fail(io, std::string("no ") + what + " written: " + why);
        return fail(io, why + "; the files above were written before that");
    }
    if (result != 0 && cause == 0) return status;
    if (written.empty()) return fail(io, std::string("no ") + what + " written: " + movie + " holds none, or it cannot be read");
    return fail(io, movie + " could not be read to its end; the files above were written before that");
}

int runPictures(const Arguments& a, Console& io)
{
    return runExtraction(a, io, "pictures", ExPic, "picture", a.has("png") ? Convert(writePngPictures) : Convert());
}

int runSounds(const Arguments& a, Console& io)
{
    return runExtraction(a, io, "sounds", ExSound, "sound", a.has("wav") ? Convert(writePlayableSounds) : Convert());
}

}  // namespace

std::vector<Command> extractionCommands()
{
    return {
        {"pictures", "write the pictures of a movie to files",
         "usage: lumigrab-cli pictures [--png] MOVIE OUTDIR\n"
         "\n"
         "Writes every picture of the uncompressed movie MOVIE into OUTDIR: JPEG pictures as\n"
         ".JPG, lossless bitmaps as .BMP, named after the movie and the picture's id, and lists\n"
         "them in OUTDIR/Exlog.txt. Prints the files written.\n"
         "\n"
         "  --png   also write JPEG pictures with an alpha plane and lossless bitmaps as PNG\n"
         "          files with their transparency, beside the others (NAME_图像ID.png)\n",
         {{"png", '\0', false}}, runPictures},
        {"sounds", "write the sounds of a movie to files",
         "usage: lumigrab-cli sounds [--wav] MOVIE OUTDIR\n"
         "\n"
         "Writes the event sounds and streamed sounds of the uncompressed movie MOVIE into OUTDIR\n"
         "as the movie stores them (.WAV for uncompressed and ADPCM data, .MP3 for MP3), and\n"
         "lists them in OUTDIR/Exlog.txt. Prints the files written.\n"
         "\n"
         "  --wav   also write playable copies beside them: uncompressed, ADPCM, Nellymoser\n"
         "          and Speex sounds as WAV files (NAME_SOUND3_playable.wav), MP3 sounds as plain\n"
         "          .mp3 files without the movie's seek field; other data gets a \"not converted\"\n"
         "          line\n",
         {{"wav", '\0', false}}, runSounds},
    };
}

}  // namespace lumigrab::cli
