/*
 * Carries out the info command. Each movie named, or found in a folder, is read with
 * movieinfo::readMovieInfo using the in-memory inflater. Its facts are printed either as the
 * memo's lines in the user's language or as one JSON object per line. A movie that fails the
 * checks is still reported, with its message on stderr or in the JSON error field. It makes the
 * exit status 1 without stopping the rest.
 */
#include "command.h"
#include "json_line.h"
#include "movie_sources.h"

#include "movieinfo/memo_language.h"
#include "movieinfo/movie_info.h"

namespace lumigrab::cli {
namespace {

using movieinfo::MovieInfoResult;
using movieinfo::StopKind;

// Fixed names for the JSON error kind, independent of the user's language. Any value the switch
// does not name gives "unknown".
const char* stopName(StopKind kind)
{
    switch (kind) {
    case StopKind::None:
        return "none";
    case StopKind::BadHeader:
        return "bad-header";
    case StopKind::BadLength:
        return "bad-length";
    case StopKind::ConversionFailed:
        return "conversion-failed";
    case StopKind::FileOpenError:
        return "file-open";
    case StopKind::StreamReadError:
        return "stream-read";
    case StopKind::IntegerOverflow:
        return "integer-overflow";
    }
    return "unknown";
}

// Every key is assigned on every call, with null or orNull for facts the reader did not get, so
// each line carries the same set of keys.
std::string jsonOf(const std::string& path, const MovieInfoResult& r)
{
    const auto& f = r.facts;
    JsonObject o;
    o["path"] = path;
    o["signature"] = f.signature.empty() ? JsonObject(nullptr) : JsonObject(f.signature);
    o["version"] = orNull(f.version);
    o["file_size"] = f.fileSize;
    o["length_field"] = f.lengthField ? JsonObject(std::uint64_t{*f.lengthField}) : JsonObject(nullptr);
    // An uncompressed movie that passed the length check is its own uncompressed form.
    const bool plain = f.signature == "FWS" && f.lengthField && f.fileSize == *f.lengthField;
    o["uncompressed_size"] = orNull(plain ? std::optional<std::uint64_t>(f.fileSize) : f.uncompressedSize);
    o["inflated_size"] = orNull(f.inflatedSize);
    o["frame_count"] = orNull(f.frameCount);
    o["width"] = orNull(f.width);
    o["height"] = orNull(f.height);
    o["frame_rate"] = orNull(f.frameRate);
    o["frame_rate_text"] = orNull(f.frameRateText);
    // The error is null only when goAhead holds; otherwise it carries the stop kind and the
    // reader's message.
    o["error"] = r.goAhead() ? JsonObject(nullptr) : JsonObject{{"kind", stopName(r.stop)}, {"message", r.message}};
    return jsonLine(o);
}

int runInfo(const Arguments& a, Console& io)
{
    if (a.operands.empty()) throw UsageError("info needs at least one movie");
    const bool json = a.has("json");
    // The inflater is fetched once and reused for every movie.
    const auto decompress = movieinfo::inflateInMemory();
    // The lines as the program's memo shows them in the user's language; JSON keeps the reader's own.
    const movieinfo::Language language = movieinfo::userLanguage();
    std::vector<std::string> paths;
    // Folders are expanded first, so whether the "==>" headers appear depends on the total number
    // of movies, not of operands.
    for (const auto& source : expandMovieOperands(a.operands, a.has("recursive"))) paths.push_back(source.path);
    int status = kExitOk;
    bool first = true;
    for (const auto& path : paths) {
        const MovieInfoResult r = movieinfo::readMovieInfo(path, decompress);
        // A failed movie sets the status but the loop goes on to the rest.
        if (!r.goAhead()) status = kExitFailed;
        if (json) {
            io.out << jsonOf(path, r) << '\n';
            continue;
        }
        if (paths.size() > 1) {
            // A blank line separates the blocks; the first block gets none.
            io.out << (first ? "" : "\n") << "==> " << path << " <==\n";
        }
        first = false;
        for (const auto& line : r.memoLines) io.out << movieinfo::localizedLine(line, language) << '\n';
        if (!r.goAhead()) {
            // stdout is flushed first, so the message follows that movie's lines on a shared
            // terminal.
            io.out.flush();
            io.err << "lumigrab-cli: " << path << ": " << movieinfo::localizedMessage(r.message, language) << '\n';
        }
    }
    return status;
}

}  // namespace

// Pairs the command name, summary and help text with its two flags and runInfo.
Command infoCommand()
{
    return {
        "info",
        "list the header properties of movies",
        "usage: lumigrab-cli info [--json] [--recursive] MOVIE|FOLDER...\n"
        "\n"
        "Prints, for each movie, its version, sizes, frame count, frame size in pixels and frame\n"
        "rate, one property per line (with several movies, a line \"==> NAME <==\" before each).\n"
        "A compressed movie is inflated in memory; no file is changed. A FOLDER stands for the\n"
        "*.swf files in it. A movie that fails the checks has its message printed on stderr, and\n"
        "the exit status is 1.\n"
        "\n"
        "  --json           one JSON object per movie and line: signature, version, file_size,\n"
        "                   length_field, uncompressed_size, inflated_size, frame_count, width,\n"
        "                   height, frame_rate, frame_rate_text and error (null or {kind, message})\n"
        "  -r, --recursive  folders: also the movies in every folder below\n",
        {{"json", '\0', false}, {"recursive", 'r', false}},
        runInfo,
    };
}

}  // namespace lumigrab::cli
