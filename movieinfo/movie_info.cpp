/*
 * Checks a movie's signature and length field, then reads its frame fields, filling a
 * MovieInfoResult as it goes. Reader::run reads an uncompressed movie straight from its head; for
 * CWS and ZWS movies it gets the uncompressed form from a Decompressor and reads the frame fields
 * past that form's 8-byte header. Each memo line is added as soon as its value is known, so a stop
 * leaves behind the lines made before it. readMovieInfo turns the reader's own stops, open errors,
 * parse errors and overflows into Verdict::Stop with a kind and message.
 */
#include "movie_info.h"

#include "frame_fields.h"

#include "swf/movie.h"

#include <span>
#include <stdexcept>

namespace lumigrab::movieinfo {
namespace {

// These texts end the stop messages; memo_language matches them by that ending to give their
// English.
constexpr std::string_view kBadHeader = "Flash文件头已损坏或者不是Flash文件！";
constexpr std::string_view kBadLength = "Flash文件不完整或者已损坏！";
constexpr std::string_view kConversionFailed =
    "Flash文件解压出现异常，请确定文件是否具有只读属性！也可能文件已损坏！";

// The file ends before a field that is needed.
class StreamReadError : public std::runtime_error {
public:
    // Raised in place of any swf::ParseError, so every short read shows this one text.
    StreamReadError() : std::runtime_error("Stream read error") {}
};

class IntegerOverflow : public std::runtime_error {
public:
    IntegerOverflow() : std::runtime_error("Integer overflow") {}
};

// A stop raised by the reader's own checks.
struct Stop {
    StopKind kind;
    std::string message;
};

// Pixels of one side as the properties show them, unlike the stage drawn (swf::stageSize): each
// edge is turned into whole pixels (remainder dropped) before the subtraction.
std::int64_t side(std::int32_t minTwips, std::int32_t maxTwips)
{
    // Integer division truncates toward zero, so with 20 twips per pixel edges 30 and 830 give 41
    // − 1 = 40, and edges −30 and 830 give 41 − (−1) = 42.
    const auto whole = [](std::int32_t twips) { return static_cast<std::int64_t>(twips / swf::kTwipsPerPixel); };
    const std::int64_t pixels = whole(maxTwips) - whole(minTwips);
    // Only a maximum edge below its minimum edge makes this negative.
    if (pixels < 0) throw IntegerOverflow();
    return pixels;
}

class Reader {
public:
    Reader(MovieInfoResult& result, const Decompressor& decompress)
        : result_(result), facts_(result.facts), decompress_(decompress)
    {
    }

    void run(const std::filesystem::path& path)
    {
        const MovieHead head = loadMovieHead(path);
        facts_.fileSize = head.fileSize;
        swf::BitReader in(head.bytes);

        // Fewer than three bytes raise swf::ParseError, which readMovieInfo reports as a stream
        // read error.
        const auto sig = in.bytes(3);
        facts_.signature.assign(sig.begin(), sig.end());
        const bool uncompressed = facts_.signature == "FWS";
        const bool lzma = facts_.signature == "ZWS";
        if (!uncompressed && !lzma && facts_.signature != "CWS")
            throw Stop{StopKind::BadHeader, std::string(kBadHeader)};

        const std::uint8_t version = in.u8();
        const std::uint32_t length = in.u32();
        facts_.version = version;
        facts_.lengthField = length;

        if (uncompressed) {
            // Exact equality: trailing bytes fail as a bad length just as missing ones do, and no
            // line has been added yet.
            if (head.fileSize != length) throw Stop{StopKind::BadLength, std::string(kBadLength)};
            add("版本：SWF " + std::to_string(version));
            add("大小：" + std::to_string(head.fileSize) + " Byte");
            addFrameLines(in);
            return;
        }

        // Both lines go in before the conversion, so a failed conversion leaves exactly these two.
        add("版本：SWF " + std::to_string(version) + (lzma ? " LZMA 压缩格式" : " ZLIB 压缩格式"));
        add("压缩后大小：" + std::to_string(head.fileSize) + " Byte");
        // An LZMA movie is only ever read in memory: no file is rewritten for it.
        const auto converted = lzma ? unlzmaInMemory()(path) : decompress_(path);
        if (!converted) {
            // The file name is joined directly to the message with no separator; the English text
            // supplies its own colon.
            throw Stop{StopKind::ConversionFailed, path.filename().string() + std::string(kConversionFailed)};
        }
        facts_.inflatedSize = converted->inflatedSize;
        facts_.uncompressedSize = converted->movie.fileSize;
        add("未压缩大小：" + std::to_string(converted->movie.fileSize) + " Byte");
        // The uncompressed size line is added before this check, so a mismatch leaves three lines.
        if (converted->movie.fileSize != length) throw Stop{StopKind::BadLength, std::string(kBadLength)};

        const std::span<const std::uint8_t> bytes = converted->movie.bytes;
        // Skips the 8-byte signature, version and length; a head of 8 bytes or fewer gives an
        // empty reader whose first read fails as a stream read error.
        swf::BitReader body(bytes.size() > 8 ? bytes.subspan(8) : std::span<const std::uint8_t>{});
        addFrameLines(body);
    }

private:
    void add(std::string line) { result_.memoLines.push_back(std::move(line)); }

    void addFrameLines(swf::BitReader& in)
    {
        const FrameFields f = readFrameFields(in);
        facts_.frameCount = f.frameCount;
        facts_.frameRate = f.rateInteger + f.rateFraction / 256.0;
        facts_.frameRateText = frameRateText(f.rateInteger, f.rateFraction);

        // The count line is added before the sides are checked, so an IntegerOverflow stop keeps
        // it as the last line.
        add("帧数：" + std::to_string(f.frameCount) + " 帧");
        const std::int64_t width = side(f.xMin, f.xMax);
        const std::int64_t height = side(f.yMin, f.yMax);
        facts_.width = width;
        facts_.height = height;
        add("宽×高：" + std::to_string(width) + "×" + std::to_string(height) + " 像素");
        add("帧速率：" + *facts_.frameRateText + " 帧/秒");
    }

    MovieInfoResult& result_;
    MovieFacts& facts_;
    const Decompressor& decompress_;
};

}  // namespace

StopDisplay displayOf(StopKind kind)
{
    switch (kind) {
    case StopKind::None:
        return StopDisplay::None;
    case StopKind::BadHeader:
    case StopKind::BadLength:
    case StopKind::ConversionFailed:
        return StopDisplay::ErrorBoxThenBeep;
    case StopKind::FileOpenError:
    case StopKind::StreamReadError:
    case StopKind::IntegerOverflow:
        return StopDisplay::StandardErrorBox;
    }
    return StopDisplay::StandardErrorBox;
}

MovieInfoResult readMovieInfo(const std::filesystem::path& path, const Decompressor& decompress)
{
    MovieInfoResult result;
    const auto stop = [&result](StopKind kind, std::string message) {
        result.verdict = Verdict::Stop;
        result.stop = kind;
        result.message = std::move(message);
    };
    try {
        // The inner try turns a ParseError into StreamReadError, which the outer handlers then
        // catch like the other kinds; exceptions of other types are not caught.
        try {
            Reader(result, decompress).run(path);
        } catch (const swf::ParseError&) {
            // A field the file ends before: one message, wherever it was.
            throw StreamReadError();
        }
    } catch (Stop& s) {
        stop(s.kind, std::move(s.message));
    } catch (const FileOpenError& e) {
        stop(StopKind::FileOpenError, e.what());
    } catch (const StreamReadError& e) {
        stop(StopKind::StreamReadError, e.what());
    } catch (const IntegerOverflow& e) {
        stop(StopKind::IntegerOverflow, e.what());
    }
    // On a stop, the memo lines and facts gathered before it stay in the result.
    return result;
}

}  // namespace lumigrab::movieinfo
