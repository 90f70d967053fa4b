/*
 * Drives the component through the same calls the batch window makes, using small movies written
 * on the fly. It checks each argument test and that the failure message names the bad value, and
 * that a relative movie name resolves inside a temporary current directory. It also covers the
 * default size and colour, frame numbers past the end, rereading a rewritten file, and failures
 * that must leave no picture to save. Frames are saved as PNG and decoded back, and pixels are
 * checked as 0xAARRGGBB words at index row * width + column.
 */
#include "pictavo/pictavo_object.h"

#include "codecs/bitmap.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace lumigrab::render {
namespace {

using testing::Bytes;
using testing::ByteVector;
using testing::TempDir;
namespace tags = testing::tags;

// Packed as 0xAARRGGBB, the form decoded pixels are compared in, so the movie's background
// rgb(255, 0, 0) reads back as kRed.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// DefineShape: a solid blue square of `size` twips at the origin.
ByteVector blueSquare(std::uint16_t id, std::int32_t size)
{
    const unsigned bits = testing::BitWriter::signedBits(size) + 1;
    testing::BitWriter records;
    records.ub(4, 1).ub(4, 0);                                   // one fill bit, no line bits
    // These six flags set only MoveTo and FillStyle0, so what follows is a five-bit width, both
    // coordinates in that width, and then fill style index 1 in one bit.
    records.ub(6, 0b000101).ub(5, bits).sb(bits, 0).sb(bits, 0).ub(1, 1);  // move to 0,0 with fill 1
    const auto edge = [&](bool vertical, std::int32_t delta) {
        // Straight-edge record: type and straight flags 11, NumBits stored as bits minus 2,
        // general-line flag 0, then one delta along the axis the vertical flag picks.
        records.ub(2, 0b11).ub(4, bits - 2).ub(1, 0).ub(1, vertical ? 1 : 0).sb(bits, delta);
    };
    // Right, down, left and up by size close the square back at the origin; at 20 twips per pixel,
    // 1000 twips is 50 pixels.
    edge(false, size);
    edge(true, size);
    edge(false, -size);
    edge(true, -size);
    // Six zero bits make a non-edge record with no flags set, which ends the shape.
    records.ub(6, 0);
    // Shape id, bounds, one solid (type 0) blue fill style, no line styles, then the records.
    return Bytes().u16(id).rect(0, size, 0, size).u8(1).u8(0).rgb(0, 0, 255).u8(0).bits(records);
}

// 100 x 50 pixels on red: frame 0 is empty, frame 1 shows a blue 50 x 50 square at the left.
ByteVector twoFrameMovie(std::uint8_t backgroundGreen = 0)
{
    // 2000 by 1000 twips is 100 by 50 pixels; raising backgroundGreen gives another colour in a
    // file of the same length.
    testing::SwfWriter w;
    // Flags 0x06 mean a character id and a matrix follow: depth 1, shape 1, no offset, placed only
    // after frame 0 has been shown.
    w.frameSize(0, 2000, 0, 1000)
        .tag(tags::SetBackgroundColor, Bytes().rgb(255, backgroundGreen, 0))
        .tag(tags::DefineShape, blueSquare(1, 1000))
        .showFrame()
        .tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0))
        .showFrame()
        .end();
    return w.fws();
}

// Runs a test body inside `dir` as the current directory.
class InDirectory {
public:
    // The current directory is process-wide, so the destructor puts it back and later tests do not
    // resolve paths inside a removed temporary folder.
    explicit InDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// EXPECT rather than ASSERT, so one failing call still lets the rest of the test run, and the
// component's message is printed.
void expectOk(const CallStatus& status) { EXPECT_TRUE(status.ok) << status.message; }

// Leaves OutputFormat at 3 (PNG) for any later SaveImage; decoding the file checks the pixels
// actually written, not just the call results.
codecs::Bitmap render(IPictavoObject& object, const std::filesystem::path& png)
{
    std::int16_t result = 0;
    expectOk(object.OutputFormat(3));
    expectOk(object.RenderFrame(result));
    EXPECT_EQ(result, 1);
    expectOk(object.SaveImage(png.string(), result));
    EXPECT_EQ(result, 1);
    return codecs::decodeImageData(testing::readFile(png));
}

TEST(PictavoObject, ArgumentsOutsideTheirRangesFailWithTheValue)
{
    const auto object = createPictavoObject();
    // Names are matched case-sensitively; '#FFFFF' is six characters but not six hex digits; 16385
    // is one past the largest side accepted below.
    const struct {
        const char* name;
        std::function<CallStatus()> call;
        std::string says;
    } cases[] = {
        {"unknown member", [&] { return object->PutProperty("OutputPath", "x"); },
         "Method 'OutputPath' not supported by automation object"},
        {"name in other case", [&] { return object->PutProperty("backgroundcolor", "FFFFFF"); },
         "Method 'backgroundcolor' not supported by automation object"},
        {"colour too short", [&] { return object->PutProperty("BackgroundColor", "FFF"); }, "'FFF'"},
        {"colour not hex", [&] { return object->PutProperty("BackgroundColor", "12345G"); }, "'12345G'"},
        {"colour with prefix", [&] { return object->PutProperty("BackgroundColor", "#FFFFF"); }, "'#FFFFF'"},
        {"empty movie name", [&] { return object->PutProperty("InputSWFFileName", ""); }, "empty"},
        {"format 4", [&] { return object->OutputFormat(4); }, "OutputFormat 4"},
        {"format -1", [&] { return object->OutputFormat(-1); }, "OutputFormat -1"},
        {"quality 101", [&] { return object->OutputQuality(101); }, "OutputQuality 101"},
        {"width 0", [&] { return object->OutputWidth(0); }, "OutputWidth 0"},
        {"height beyond the limit", [&] { return object->OutputHeight(16385); }, "OutputHeight 16385"},
        {"frame -1", [&] { return object->FrameNumber(-1); }, "FrameNumber -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallStatus status = c.call();
        EXPECT_FALSE(status.ok);
        // Only containment is checked, usually of the rejected value, so the rest of the wording
        // may change.
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
    }
    // Boundary values that must pass: lower-case hex, quality 0 (the default) and 100, side 16384,
    // frame 0, and any AuxSetting value.
    for (const auto& ok : {object->PutProperty("BackgroundColor", "ffffff"), object->OutputQuality(0),
                           object->OutputQuality(100), object->OutputWidth(16384), object->FrameNumber(0),
                           object->AuxSetting(0), object->AuxSetting(7)}) {
        expectOk(ok);
    }
}

TEST(PictavoObject, BatchSettingsRenderTheChosenFrameOfARelativeName)
{
    const TempDir dir;
    testing::writeFile(dir / "clip.swf", twoFrameMovie());
    // Entered before the name is put, because a relative name is resolved when PutProperty is
    // called; the relative save names below also land in dir.
    const InDirectory inDir(dir.path());

    const auto object = createPictavoObject();
    expectOk(object->PutProperty("InputSWFFileName", "clip.swf"));
    expectOk(object->OutputWidth(40));
    expectOk(object->OutputHeight(20));
    expectOk(object->FrameNumber(1));
    expectOk(object->PutProperty("BackgroundColor", "00FF00"));
    expectOk(object->OutputQuality(100));
    expectOk(object->AuxSetting(0));
    // Scaling 100 by 50 down to 40 by 20 makes the square 20 by 20 at the left: column 5, row 10
    // lies inside it, while column 35 lies outside and shows the green override instead of red.
    const codecs::Bitmap b = render(*object, dir / "clip.png");
    ASSERT_EQ(b.width, 40);
    ASSERT_EQ(b.height, 20);
    EXPECT_EQ(b.pixels[10 * 40 + 5], kBlue);
    EXPECT_EQ(b.pixels[10 * 40 + 35], kGreen);

    // Every format writes its file from the same rendered frame.
    for (const auto& [format, name] : {std::pair{0, "clip.bmp"}, {1, "clip.jpg"}, {2, "clip.gif"}}) {
        std::int16_t result = 0;
        // Changing the format keeps the rendered frame, so no RenderFrame is needed between saves.
        expectOk(object->OutputFormat(format));
        expectOk(object->SaveImage(name, result));
        EXPECT_EQ(result, 1);
        EXPECT_GT(std::filesystem::file_size(dir / name), 0u) << name;
    }
    // JPEG is lossy, so only the decoded width is checked, not the colours.
    EXPECT_EQ(codecs::decodeImageData(testing::readFile(dir / "clip.jpg")).width, 40);
}

TEST(PictavoObject, DefaultsAreTheMoviesOwnSizeAndColourAndLateFramesShowTheLast)
{
    const TempDir dir;
    testing::writeFile(dir / "clip.swf", twoFrameMovie());
    const auto object = createPictavoObject();
    expectOk(object->PutProperty("InputSWFFileName", (dir / "clip.swf").string()));

    // With no width or height set, the frame is the movie's 100 by 50; frame 0 has no shape, so
    // column 10, row 25 shows the movie's red.
    const codecs::Bitmap first = render(*object, dir / "a.png");
    EXPECT_EQ(first.width, 100);
    EXPECT_EQ(first.height, 50);
    EXPECT_EQ(first.pixels[25 * 100 + 10], kRed);

    // The movie has two frames, so 9 draws frame 1, where the square covers columns 0 to 49.
    expectOk(object->FrameNumber(9));
    EXPECT_EQ(render(*object, dir / "b.png").pixels[25 * 100 + 10], kBlue);
}

TEST(PictavoObject, ARewrittenMovieIsReadAgain)
{
    // The file's time is set by hand, so that neither case hangs on how finely the file
    // system keeps times: the same size at a later time, then another size at the same time.
    testing::SwfWriter longer;
    // Without the shape and its placement this file has a different length from twoFrameMovie's,
    // and its background is green.
    longer.frameSize(0, 2000, 0, 1000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0)).showFrame().showFrame().end();
    const TempDir dir;
    const auto movie = dir / "clip.swf";
    testing::writeFile(movie, twoFrameMovie());
    const auto object = createPictavoObject();
    expectOk(object->PutProperty("InputSWFFileName", movie.string()));
    EXPECT_EQ(render(*object, dir / "a.png").pixels[0], kRed);
    const auto written = std::filesystem::last_write_time(movie);

    // Only the green byte differs, so the size stays the same and the time set two seconds later
    // is what marks the file as new; red plus green reads 0xFFFFFF00.
    testing::writeFile(movie, twoFrameMovie(255));
    std::filesystem::last_write_time(movie, written + std::chrono::seconds(2));
    expectOk(object->PutProperty("InputSWFFileName", movie.string()));
    EXPECT_EQ(render(*object, dir / "a.png").pixels[0], 0xFFFFFF00u);

    // Same time as the previous write but a different size, so the size alone marks the file as
    // changed.
    testing::writeFile(movie, longer.fws());
    std::filesystem::last_write_time(movie, written + std::chrono::seconds(2));
    expectOk(object->PutProperty("InputSWFFileName", movie.string()));
    EXPECT_EQ(render(*object, dir / "a.png").pixels[0], 0xFF00FF00u);
}

TEST(PictavoObject, FailuresAreReportedAndNeverLeaveAStalePicture)
{
    const TempDir dir;
    testing::writeFile(dir / "clip.swf", twoFrameMovie());
    testing::writeFile(dir / "junk.swf", ByteVector{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    const auto object = createPictavoObject();
    // Seeded with 7 to show that a failing RenderFrame writes 0.
    std::int16_t result = 7;

    CallStatus status = object->RenderFrame(result);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(result, 0);
    EXPECT_NE(status.message.find("InputSWFFileName is not set"), std::string::npos) << status.message;

    status = object->SaveImage((dir / "x.png").string(), result);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("RenderFrame"), std::string::npos) << status.message;

    expectOk(object->PutProperty("InputSWFFileName", (dir / "clip.swf").string()));
    expectOk(object->RenderFrame(result));
    // The frame renders, but the folder "no" does not exist, so SaveImage fails with the writer's
    // message and result 0.
    status = object->SaveImage((dir / "no" / "x.png").string(), result);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(result, 0);
    EXPECT_NE(status.message.find("does not exist"), std::string::npos) << status.message;

    // A movie that cannot be read drops the frame rendered from the one before.
    for (const char* name : {"missing.swf", "junk.swf"}) {
        SCOPED_TRACE(name);
        // Putting the name succeeds because it is only made absolute; the read fails at
        // RenderFrame, which has already dropped the earlier frame.
        expectOk(object->PutProperty("InputSWFFileName", (dir / name).string()));
        status = object->RenderFrame(result);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(result, 0);
        EXPECT_NE(status.message.find("cannot read movie '" + (dir / name).string() + "': "), std::string::npos)
            << status.message;
        EXPECT_FALSE(object->SaveImage((dir / "x.png").string(), result).ok);
    }

    // So does a change of size after rendering.
    expectOk(object->PutProperty("InputSWFFileName", (dir / "clip.swf").string()));
    expectOk(object->RenderFrame(result));
    // 33 differs from the unset width 0, which drops the frame; x.png cannot exist yet because
    // every earlier save to it failed.
    expectOk(object->OutputWidth(33));
    EXPECT_FALSE(object->SaveImage((dir / "x.png").string(), result).ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
}  // namespace lumigrab::render
