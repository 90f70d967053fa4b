/*
 * Runs the pictures and sounds commands. runExtraction splits the operands into movies and an
 * output folder, mirrors each movie's subfolder below that folder, and calls extractMovie for each
 * movie. extractMovie passes the path of an UncompressedMovie to a resource-library entry point
 * (ExPic or ExSound). It learns which files were written from the library's Exlog.txt, then
 * optionally runs a converter that writes PNG or playable copies beside them. The exit status
 * draws on errno after the library call, the log, and each converted file's error or notice. A
 * failing movie does not stop the others.
 */
#include "command.h"
#include "kalvex_support.h"
#include "movie_sources.h"
#include "output_folder.h"
#include "playable_sounds.h"
#include "png_pictures.h"
#include "uncompressed_movie.h"

#include "fileio/output_file.h"
#include "kalvex.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;

// The library starts its log "Exlog.txt" afresh with the first file it writes, and adds a CR LF
// line per file after that.
std::vector<std::string> loggedFiles(const std::string& folder)
{
    // getline splits on LF only, so a trailing CR is stripped and blank lines are skipped. Each
    // name is prefixed with `folder`, which ends in a separator. A log that cannot be opened
    // yields an empty list.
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
using Convert = std::function<std::vector<ConvertedFile>(std::span<const std::uint8_t> movie, const std::string& movieName,
                                                         const std::string& folder)>;

// Extracts one movie into `folder`; returns its exit status.
int extractMovie(Console& io, const std::string& moviePath, const std::string& folder, Extract extract, const char* what,
                 const Convert& convert)
{
    std::optional<UncompressedMovie> movie;
    try {
        // The constructor may throw for an unreadable movie, which then fails before the library
        // is called.
        movie.emplace(moviePath);
    } catch (const std::exception& e) {
        return fail(io, e.what());
    }

    // The log is rewritten with each file written; a call that failed before its first file
    // leaves an earlier call's log, whose files are not this call's.
    const std::string log = folder + "Exlog.txt";
    // Comparing the stamps before and after the call tells whether this call wrote the log.
    // Without this check, an old log in a reused OUTDIR would be listed as this movie's files.
    const FileStamp logBefore = fileStamp(log);
    const int32_t result = extract(movie->path().c_str(), folder.c_str());
    // errno is saved right after the call, before fileStamp or stream output can change it.
    const int cause = errno;
    const bool logWritten = fileStamp(log) != logBefore;
    const auto written = logWritten ? loggedFiles(folder) : std::vector<std::string>();
    // The paths are printed as soon as they are known, so they reach stdout even if the movie is
    // later reported as failed.
    for (const auto& name : written) io.out << name << '\n';

    int status = kExitOk;
    std::size_t converted = 0;
    // The converter runs even when the library logged nothing, because copies can hold pictures
    // the library skips.
    if (convert) {
        try {
            for (const auto& file : convert(movie->bytes(), fileNameOf(moviePath), folder)) {
                // An error fails the movie but the loop goes on. A notice only goes to stderr. Any
                // other entry is printed and counted.
                if (file.error) {
                    status = fail(io, file.path + " not converted: " + *file.error);
                } else if (file.notice) {
                    // stdout is flushed first, so on a shared terminal the notice appears after
                    // the paths already printed.
                    io.out.flush();
                    io.err << "lumigrab-cli: " << file.path << " not converted: " << *file.notice << '\n';
                } else {
                    io.out << file.path << '\n';
                    ++converted;
                }
            }
        } catch (const std::exception& e) {
            status = fail(io, std::string("no copies converted: ") + e.what());
        }
    }
    // When isSystemCause accepts the saved errno, that outranks every other outcome. The message
    // says whether any files were written before the refusal.
    if (isSystemCause(cause)) {
        // The file system stopped the call, not the movie: say what it refused.
        const std::string why = "cannot write into " + folder + ": " + fileio::describeError(cause, folder);
        if (written.empty()) return fail(io, std::string("no ") + what + " written: " + why);
        return fail(io, why + "; the files above were written before that");
    }
    // A nonzero return with errno still 0 counts as a finished extraction; the status is then only
    // the converters'.
    if (result != 0 && cause == 0) return status;
    // The library writes nothing for pictures it does not extract (DefineBitsJPEG4, say) while
    // the copies hold them: the run still wrote pictures.
    if (written.empty() && converted > 0) return status;
    // Nothing was logged and nothing was converted, so the movie either holds none or could not be
    // read.
    if (written.empty()) return fail(io, std::string("no ") + what + " written: " + moviePath + " holds none, or it cannot be read");
    // Reached when files were logged but the call returned 0 or left an errno that isSystemCause
    // did not accept.
    return fail(io, moviePath + " could not be read to its end; the files above were written before that");
}

int runExtraction(const Arguments& a, Console& io, const char* command, Extract extract, const char* what,
                  const Convert& convert)
{
    // The last operand is always OUTDIR, so at least one movie or folder must come before it.
    if (a.operands.size() < 2) {
        throw UsageError(std::string(command) + " takes movies or folders and then OUTDIR, not " +
                         std::to_string(a.operands.size()) + " operands");
    }
    const std::vector<std::string> operands(a.operands.begin(), a.operands.end() - 1);
    const fs::path outDir = a.operands.back();
    const std::vector<MovieSource> sources = expandMovieOperands(operands, a.has("recursive"));
    // If missingFolder returns a status, the run stops with it before any movie is read.
    if (const auto status = missingFolder(io, withSeparator(outDir.string()))) return *status;
    if (sources.empty()) return fail(io, "no movie (*.swf) in the folders given");

    int status = kExitOk;
    for (const auto& source : sources) {
        // The separator is needed because extractMovie and loggedFiles join names to this folder
        // by plain concatenation.
        const std::string folder = withSeparator((outDir / source.subfolder).string());
        std::error_code ec;
        fs::create_directories(folder, ec);
        // A subfolder that cannot be made fails only this movie; the loop goes on with the next.
        if (ec) {
            status = fail(io, "cannot make the output folder " + folder + ": " + ec.message());
            continue;
        }
        if (extractMovie(io, source.path, folder, extract, what, convert) != kExitOk) status = kExitFailed;
    }
    return status;
}

int runPictures(const Arguments& a, Console& io)
{
    // With --png, writePngPictures is the converter. Otherwise the Convert is empty and
    // extractMovie skips conversion.
    return runExtraction(a, io, "pictures", ExPic, "picture", a.has("png") ? Convert(writePngPictures) : Convert());
}

int runSounds(const Arguments& a, Console& io)
{
    // With --wav, writePlayableSounds is the converter; without it, the sounds are only extracted.
    return runExtraction(a, io, "sounds", ExSound, "sound", a.has("wav") ? Convert(writePlayableSounds) : Convert());
}

}  // namespace

// Each entry pairs a name, summary and help text with its flags and handler. Neither command takes
// an option with a value.
std::vector<Command> extractionCommands()
{
    return {
        {"pictures", "write the pictures of movies to files",
         "usage: lumigrab-cli pictures [--png] [--recursive] MOVIE|FOLDER... OUTDIR\n"
         "\n"
         "Writes every picture of each movie into OUTDIR: JPEG pictures as .JPG, lossless bitmaps\n"
         "as .BMP, named after the movie (up to the first \".\" of its name) and the picture's id,\n"
         "and lists them in OUTDIR/Exlog.txt. Prints the files written. A compressed movie is\n"
         "inflated in memory; no movie is changed. A FOLDER stands for the *.swf files in it;\n"
         "their pictures go into the same subfolders below OUTDIR.\n"
         "\n"
         "  --png            also write JPEG pictures with an alpha plane and lossless bitmaps as\n"
         "                   PNG files with their transparency, beside the others (NAME_图像ID.png)\n"
         "  -r, --recursive  folders: also the movies in every folder below\n",
         {{"png", '\0', false}, {"recursive", 'r', false}}, runPictures},
        {"sounds", "write the sounds of movies to files",
         "usage: lumigrab-cli sounds [--wav] [--recursive] MOVIE|FOLDER... OUTDIR\n"
         "\n"
         "Writes the event sounds and streamed sounds of each movie into OUTDIR as the movie\n"
         "stores them (.WAV for uncompressed and ADPCM data, .MP3 for MP3), and lists them in\n"
         "OUTDIR/Exlog.txt. Prints the files written. A compressed movie is inflated in memory; no\n"
         "movie is changed. A FOLDER stands for the *.swf files in it; their sounds go into the\n"
         "same subfolders below OUTDIR.\n"
         "\n"
         "  --wav            also write playable copies beside them: uncompressed, ADPCM,\n"
         "                   Nellymoser and Speex sounds as WAV files (NAME_SOUND3_playable.wav),\n"
         "                   MP3 sounds as plain .mp3 files without the movie's seek field; other\n"
         "                   data gets a \"not converted\" line\n"
         "  -r, --recursive  folders: also the movies in every folder below\n",
         {{"wav", '\0', false}, {"recursive", 'r', false}}, runSounds},
    };
}

}  // namespace lumigrab::cli
