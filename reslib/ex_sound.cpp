// ExSound: the event sounds and streamed sounds of a movie to files, raw as the movie stores
// them, each noted in "Exlog.txt".
#include "kalvex.h"

#include "extraction_output.h"
#include "failure.h"
#include "movie_buffer.h"
#include "names.h"
#include "tag_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kalvex {
namespace {

// Formats 0 and 1 are ".WAV", 2 is ".MP3"; any other keeps the extension the previous sound
// of the same kind had.
std::string_view extensionFor(std::uint8_t flags, std::string_view previous)
{
    switch (flags >> 4) {
    case 0:
    case 1: return ".WAV";
    case 2: return ".MP3";
    default: return previous;
    }
}

// The state of one walk over the sound tags. Bodies too short to hold the fields a tag's
// handling needs (id and flags of DefineSound, the stream flags of a stream head, the 4 bytes
// a block drops) are passed over.
class SoundExtraction {
public:
    void run(const std::string& moviePath, const std::string& outputFolder);
    bool wroteAny() const { return wroteAny_; }

private:
    void handle(const Tag& tag, ExtractionOutput& output);
    // Writes the gathered stream, if any; true when it did.
    bool finishStream(ExtractionOutput& output);
    void write(ExtractionOutput& output, std::string_view name, std::span<const ByteSpan> pieces);

    std::string base_;
    std::string_view eventExtension_ = ".WAV";
    std::string_view streamExtension_ = ".WAV";
    std::vector<ByteSpan> stream_;  // the gathered stream data, pieces of the movie, none empty
    std::uint16_t streamNumber_ = 1;
    bool wroteAny_ = false;
};

void SoundExtraction::run(const std::string& moviePath, const std::string& outputFolder)
{
    const MovieBuffer movie(moviePath);
    TagWalk walk(movie.bytes());
    base_ = baseName(moviePath);
    ExtractionOutput output(outputFolder);
    for (;;) {
        const Tag tag = walk.next();
        handle(tag, output);
        if (tag.code == tag::End) {
            output.finish();
            return;
        }
    }
}

void SoundExtraction::handle(const Tag& tag, ExtractionOutput& output)
{
    const ByteReader body(tag.body);
    switch (tag.code) {
    case tag::DefineSound: {
        if (body.size() < 3) return;
        eventExtension_ = extensionFor(body.u8(2), eventExtension_);
        const ByteSpan data[] = {body.from(2)};
        write(output, extractedFileName(base_, eventSoundKind, body.u16(0), eventExtension_), data);
        return;
    }
    case tag::SoundStreamHead:
    case tag::SoundStreamHead2:
        if (body.size() < 2) return;
        // The pending stream keeps the extension of the head that began it; this head's
        // format is for the stream it begins.
        if (finishStream(output)) ++streamNumber_;
        stream_.clear();
        streamExtension_ = extensionFor(body.u8(1), streamExtension_);
        return;
    case tag::SoundStreamBlock:
        if (body.size() > 4) stream_.push_back(body.from(4));
        return;
    case tag::End:
        finishStream(output);
        return;
    default:
        return;
    }
}

bool SoundExtraction::finishStream(ExtractionOutput& output)
{
    if (stream_.empty()) return false;
    write(output, extractedFileName(base_, streamSoundKind, streamNumber_, streamExtension_), stream_);
    return true;
}

void SoundExtraction::write(ExtractionOutput& output, std::string_view name, std::span<const ByteSpan> pieces)
{
    output.writeFile(name, pieces);
    // Written counts before the log line: a log that fails afterwards does not undo it.
    wroteAny_ = true;
    output.log(name);
}

}  // namespace
}  // namespace kalvex

extern "C" KALVEX_API int32_t KALVEX_CALL ExSound(const char* moviePath, const char* outputFolder)
{
    if (moviePath == nullptr || outputFolder == nullptr) return 0;
    kalvex::SoundExtraction extraction;
    try {
        extraction.run(moviePath, outputFolder);
        kalvex::reportSuccess();
    } catch (...) {
        // A failure midway keeps what was written: the result says whether anything was.
        kalvex::reportFailure();
    }
    return extraction.wroteAny() ? 1 : 0;
}
