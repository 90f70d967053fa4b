// ExPic: every picture of a movie to a file of its own, JPEG pictures as ".JPG" and lossless
// bitmaps as ".BMP", each noted in "Exlog.txt".
#include "kalvex.h"

#include "extraction_output.h"
#include "failure.h"
#include "jpeg_splice.h"
#include "lossless_bitmap.h"
#include "movie_buffer.h"
#include "names.h"
#include "tag_walk.h"

#include <optional>
#include <string>

namespace kalvex {
namespace {

constexpr std::string_view jpegExtension = ".JPG";
constexpr std::string_view bmpExtension = ".BMP";

// A DefineBits picture waiting for tables: its id and the JPEG data after it, a view into the
// movie's bytes, which outlive the walk in exPic.
struct JpegPicture {
    std::uint16_t id = 0;
    ByteSpan data;
};

// The state of one walk over the picture tags.
class PictureExtraction {
public:
    PictureExtraction(ExtractionOutput& output, std::string base) : output_(output), base_(std::move(base)) {}

    void handle(const Tag& tag);
    bool wroteAny() const { return wroteAny_; }

private:
    void defineBits(ByteSpan body);
    void jpegTables(ByteSpan body);
    void defineBitsJpeg2(ByteSpan body);
    void defineBitsJpeg3(ByteSpan body);
    void defineBitsLossless(ByteSpan body, bool alpha);
    void writeSpliced(const JpegPicture& picture);
    void write(std::uint16_t id, std::string_view extension, std::span<const ByteSpan> pieces);

    ExtractionOutput& output_;
    std::string base_;
    ByteSpan tables_;                      // JPEGTables body without its outer markers
    std::optional<JpegPicture> pending_;   // DefineBits met before any tables
    bool wroteAny_ = false;
};

// Tags are handled in the order the walk meets them. Tags other than these six are passed over,
// End included.
void PictureExtraction::handle(const Tag& tag)
{
    switch (tag.code) {
    case tag::DefineBits: defineBits(tag.body); break;
    case tag::JPEGTables: jpegTables(tag.body); break;
    case tag::DefineBitsJPEG2: defineBitsJpeg2(tag.body); break;
    case tag::DefineBitsJPEG3: defineBitsJpeg3(tag.body); break;
    case tag::DefineBitsLossless: defineBitsLossless(tag.body, false); break;
    case tag::DefineBitsLossless2: defineBitsLossless(tag.body, true); break;
    default: break;
    }
}

// The first two bytes are the id. Without tables yet, the picture waits in pending_, and only one
// can wait: a second DefineBits before any tables replaces the first, which is then never written.
void PictureExtraction::defineBits(ByteSpan body)
{
    const ByteReader reader(body);
    const JpegPicture picture{reader.u16(0), reader.from(2)};
    if (tables_.empty()) {
        pending_ = picture;
        return;
    }
    pending_.reset();
    writeSpliced(picture);
}

void PictureExtraction::jpegTables(ByteSpan body)
{
    // Drops two bytes at each end, so a 10-byte body leaves bytes 2 to 7 as tables_. A 4-byte body
    // leaves them empty, and later DefineBits pictures wait again.
    if (body.size() < 4) throw Failure("JPEGTables body too short");
    tables_ = body.subspan(2, body.size() - 4);
    if (pending_) {
        const JpegPicture picture = *pending_;
        pending_.reset();
        writeSpliced(picture);
    }
}

void PictureExtraction::writeSpliced(const JpegPicture& picture)
{
    // When spliceWithTables yields nothing, the picture is passed over: no file, no log line.
    if (const auto file = spliceWithTables(picture.data, tables_)) write(picture.id, jpegExtension, *file);
}

void PictureExtraction::defineBitsJpeg2(ByteSpan body)
{
    const ByteReader reader(body);
    const std::uint16_t id = reader.u16(0);
    // The data after the id goes to cutAtImage, and nothing is written when it yields nothing.
    if (const auto file = cutAtImage(reader.from(2))) write(id, jpegExtension, *file);
}

void PictureExtraction::defineBitsJpeg3(ByteSpan body)
{
    const ByteReader reader(body);
    const std::uint16_t id = reader.u16(0);
    // The offset counts from byte 6: an offset of 1000 takes bytes 6 to 1005 as the JPEG data, and
    // the alpha data after them is not written.
    const std::uint32_t alphaOffset = reader.u32(2);
    // The JPEG data ends where the alpha data begins; an offset beyond the body fails.
    if (const auto file = spliceTablesIntoImage(reader.bytes(6, alphaOffset))) write(id, jpegExtension, *file);
}

void PictureExtraction::defineBitsLossless(ByteSpan body, bool alpha)
{
    // alpha picks the DefineBitsLossless2 layout; a bitmap the parser yields nothing for is passed
    // over.
    const auto bitmap = parseLosslessBitmap(body, alpha);
    if (!bitmap) return;
    const BmpFile bmp = toBmp(*bitmap);
    const ByteSpan pieces[] = {bmp.head, bmp.rows()};
    write(bitmap->id, bmpExtension, pieces);
}

void PictureExtraction::write(std::uint16_t id, std::string_view extension, std::span<const ByteSpan> pieces)
{
    const std::string name = extractedFileName(base_, pictureKind, id, extension);
    output_.writeFile(name, pieces);
    // Set only after writeFile returned, so a file that failed to be written never counts.
    wroteAny_ = true;
    output_.log(name);
}

bool exPic(const std::string& moviePath, const std::string& outputFolder)
{
    const MovieBuffer movie(moviePath);
    TagWalk walk(movie.bytes());
    ExtractionOutput output(outputFolder);
    PictureExtraction extraction(output, baseName(moviePath));
    // The loop leaves only at the End tag, which handle has already seen, or through an exception;
    // the log is finished only in the first case.
    for (;;) {
        const Tag tag = walk.next();
        extraction.handle(tag);
        if (tag.code == tag::End) {
            output.finish();
            return extraction.wroteAny();
        }
    }
}

}  // namespace
}  // namespace kalvex

extern "C" KALVEX_API int32_t KALVEX_CALL ExPic(const char* moviePath, const char* outputFolder)
{
    // Null paths return 0 before any reporting, so this call leaves errno unset.
    if (moviePath == nullptr || outputFolder == nullptr) return 0;
    try {
        const bool wroteAny = kalvex::exPic(moviePath, outputFolder);
        kalvex::reportSuccess();
        // A movie with no picture reports success yet returns 0; errno 0 tells it apart from a
        // failure.
        return wroteAny ? 1 : 0;
    } catch (...) {
        kalvex::reportFailure();
        return 0;
    }
}
