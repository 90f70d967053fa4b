#include "command.h"
#include "json_writer.h"

#include "memo_language.h"
#include "movie_info.h"

namespace lumigrab::cli {
namespace {

using movieinfo::MovieInfoResult;
using movieinfo::StopKind;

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

std::string jsonOf(const std::string& path, const MovieInfoResult& r)
{
    const auto& f = r.facts;
    JsonObject o;
    o.field("path", path);
    if (f.signature.empty()) {
        o.null("signature");
    } else {
        o.field("signature", f.signature);
    }
    o.optional("version", f.version);
    o.field("file_size", f.fileSize);
    if (f.lengthField) {
        o.field("length_field", std::uint64_t{*f.lengthField});
    } else {
        o.null("length_field");
    }
    // An uncompressed movie that passed the length check is its own uncompressed form.
    const bool plain = f.signature == "FWS" && f.lengthField && f.fileSize == *f.lengthField;
    o.optional("uncompressed_size", plain ? std::optional<std::uint64_t>(f.fileSize) : f.uncompressedSize);
    o.optional("inflated_size", f.inflatedSize);
    o.optional("frame_count", f.frameCount);
    o.optional("width", f.width);
    o.optional("height", f.height);
    o.optional("frame_rate", f.frameRate);
    o.optional("frame_rate_text", f.frameRateText);
    if (r.goAhead()) {
        o.null("error");
    } else {
        o.raw("error", JsonObject().field("kind", stopName(r.stop)).field("message", r.message).str());
    }
    return o.str();
}

int runInfo(const Arguments& a, Console& io)
{
    if (a.operands.empty()) throw UsageError("info needs at least one movie");
    const bool json = a.has("json");
    const auto decompress = movieinfo::inflateInMemory();
    // The lines as the program's memo shows them in the user's language; JSON keeps the reader's own.
    const movieinfo::Language language = movieinfo::userLanguage();
    int status = kExitOk;
    bool first = true;
    for (const auto& path : a.operands) {
        const MovieInfoResult r = movieinfo::readMovieInfo(path, decompress);
        if (!r.goAhead()) status = kExitFailed;
        if (json) {
            io.out << jsonOf(path, r) << '\n';
            continue;
        }
        if (a.operands.size() > 1) {
            io.out << (first ? "" : "\n") << "==> " << path << " <==\n";
        }
        first = false;
        for (const auto& line : r.memoLines) io.out << movieinfo::localizedLine(line, language) << '\n';
        if (!r.goAhead()) {
            io.out.flush();
            io.err << "lumigrab-cli: " << path << ": " << movieinfo::localizedMessage(r.message, language) << '\n';
        }
    }
    return status;
}

}  // namespace

Command infoCommand()
{
    return {
        "info",
        "list the header properties of movies",
        "usage: lumigrab-cli info [--json] MOVIE...\n"
        "\n"
        "Prints, for each movie, its version, sizes, frame count, frame size in pixels and frame\n"
        "rate, one property per line (with several movies, a line \"==> NAME <==\" before each).\n"
        "A compressed movie is inflated in memory; no file is changed. A movie that fails the\n"
        "checks has its message printed on stderr, and the exit status is 1.\n"
        "\n"
        "  --json   one JSON object per movie and line: signature, version, file_size,\n"
        "           length_field, uncompressed_size, inflated_size, frame_count, width,\n"
        "           height, frame_rate, frame_rate_text and error (null or {kind, message})\n",
        {{"json", '\0', false}},
        runInfo,
    };
}

}  // namespace lumigrab::cli
