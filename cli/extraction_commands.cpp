#include "command.h"
#include "kalvex_support.h"
#include "movie_sources.h"
#include "output_folder.h"
#include "playable_sounds.h"
#include "png_pictures.h"
#include "uncompressed_movie.h"

#include "kalvex.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;

// The extraction log "Exlog.txt" gains one CR LF line per file written; earlier runs' lines stay.
std::uintmax_t logSize(const std::string& folder)
{
    std::error_code ec;
    const auto size = fs::file_size(folder + "Exlog.txt", ec);
    return ec ? 0 : size;
}

// The files the log lists past `from`: those of the last call.
std::vector<std::string> loggedFiles(const std::string& folder, std::uintmax_t from)
{
    std::vector<std::string> names;
    std::ifstream log(folder + "Exlog.txt", std::ios::binary);
    log.seekg(static_cast<std::streamoff>(from));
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
        movie.emplace(moviePath);
    } catch (const std::exception& e) {
        return fail(io, e.what());
    }

    const auto logStart = logSize(folder);
    const int32_t result = extract(movie->path().c_str(), folder.c_str());
    const auto written = loggedFiles(folder, logStart);
    for (const auto& name : written) io.out << name << '\n';

    int status = kExitOk;
    std::size_t converted = 0;
    if (convert) {
        try {
            for (const auto& file : convert(movie->bytes(), fileNameOf(moviePath), folder)) {
                if (file.error) {
                    status = fail(io, file.path + " not converted: " + *file.error);
                } else if (file.notice) {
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
    if (result != 0) return status;
    // The library writes nothing for pictures it does not extract (JPEG pictures with an alpha
    // plane of the later kind, say) while the copies hold them: the run still wrote pictures.
    if (written.empty() && converted > 0) return status;
    if (written.empty()) return fail(io, std::string("no ") + what + " written: " + moviePath + " holds none, or it cannot be read");
    return fail(io, moviePath + " could not be read to its end; the files above were written before that");
}

int runExtraction(const Arguments& a, Console& io, const char* command, Extract extract, const char* what,
                  const Convert& convert)
{
    if (a.operands.size() < 2) {
        throw UsageError(std::string(command) + " takes movies or folders and then OUTDIR, not " +
                         std::to_string(a.operands.size()) + " operands");
    }
    const std::vector<std::string> operands(a.operands.begin(), a.operands.end() - 1);
    const fs::path outDir = a.operands.back();
    const std::vector<MovieSource> sources = expandMovieOperands(operands, a.has("recursive"));
    if (const auto status = missingFolder(io, withSeparator(outDir.string()))) return *status;

    int status = kExitOk;
    for (const auto& source : sources) {
        const std::string folder = withSeparator((outDir / source.subfolder).string());
        std::error_code ec;
        fs::create_directories(folder, ec);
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
