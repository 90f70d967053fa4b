/*
 * Tests TShockwaveFlash, the preview widget that plays a movie file and emits frameShown for each
 * new picture it puts in currentFrame. Each movie is built with SwfWriter and written into a
 * temporary folder before it is loaded. The tests cover how the stage is fitted into the preview
 * area, looping, a script that stops the movie, and stream sound written to an output device. They
 * also cover pausing while the preview is hidden or muted, and clearing the picture when a file
 * cannot be read.
 */
#include "shockwave_flash.h"

#include "movie_fixtures.h"
#include "swf_shapes.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace lumigrab::testing;

TEST(ShockwaveFlash, FitsTheWholeStageKeepingItsProportions)
{
    const QSize area(280, 280);
    // The 550 x 400 stage is limited by its width: 280 * 400 / 550 = 203.6, which comes out as
    // 204.
    EXPECT_EQ(PreviewEngine::fittedSize(550, 400, area), QSize(280, 204));
    EXPECT_EQ(PreviewEngine::fittedSize(400, 550, area), QSize(204, 280));
    // Small stages are scaled up to fill the area, not drawn at their own size.
    EXPECT_EQ(PreviewEngine::fittedSize(20, 20, area), QSize(280, 280));
    // 280 * 1 / 100000 rounds to 0, yet the expected height is 1, so a thin stage keeps at least
    // one pixel.
    EXPECT_EQ(PreviewEngine::fittedSize(100000, 1, area), QSize(280, 1));
    // Zero or negative stage sizes give an empty size.
    EXPECT_TRUE(PreviewEngine::fittedSize(0, 400, area).isEmpty());
    EXPECT_TRUE(PreviewEngine::fittedSize(-5, 400, area).isEmpty());
}

TEST(ShockwaveFlash, PlaysTheMovieScaledAndLooping)
{
    const TempDir dir;
    // Two frames so that playing keeps delivering pictures.
    SwfWriter twoFrames;
    // 11000 x 8000 twips is 550 x 400 pixels; at 50 frames a second a new frame is due every 20
    // ms.
    twoFrames.version(10).frameSize(0, 11000, 0, 8000).frameRate(50.0);
    twoFrames.tag(tags::SetBackgroundColor, Bytes().rgb(0xff, 0, 0)).showFrame().showFrame().end();
    writeFile(dir / "red.swf", twoFrames.fws());

    TShockwaveFlash preview;
    QSignalSpy shown(&preview, &TShockwaveFlash::frameShown);
    preview.setMovie(fixtures::qPath(dir / "red.swf"));
    preview.Play();
    ASSERT_TRUE(shown.wait(3000));
    const QImage first = preview.currentFrame();
    ASSERT_EQ(first.size(), QSize(280, 204));
    // The centre of the fitted picture, which lies inside the red background.
    EXPECT_EQ(QColor(first.pixel(140, 100)), QColor(255, 0, 0));
    // Four pictures from a two-frame movie show that playback wrapped round to the start at least
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 4; }, 3000));
}

TEST(ShockwaveFlash, PlaysAsAPlayerPlaysTheMovieItsScriptsStopping)
{
    // Red on the first frame, which stops the movie; blue on the second, never reached.
    const TempDir dir;
    SwfWriter stops;
    stops.version(8).frameSize(0, 11000, 0, 8000).frameRate(50.0);
    ShapeBody red;
    // Fill type 0x00 is a solid fill, and the rectangle covers the whole stage, so the sampled
    // pixel is red wherever the shape is drawn.
    red.fill1(red.fill(Bytes().u8(0x00).rgb(0xff, 0, 0))).rect(0, 0, 11000, 8000);
    stops.tag(tags::SetBackgroundColor, Bytes().rgb(0, 0, 0xff)).tag(tags::DefineShape, red.body(1, 0, 11000, 0, 8000));
    // PlaceObject2 flags 0x02 mean a character id follows, so shape 1 is placed at depth 1; the
    // DoAction body is action 0x07, Stop, then the 0x00 end of actions.
    stops.tag(tags::PlaceObject2, Bytes().u8(0x02).u16(1).u16(1)).tag(tags::DoAction, Bytes().u8(0x07).u8(0x00)).showFrame();
    // The second frame removes the shape; the blue background would only show if this frame were
    // played.
    stops.tag(tags::RemoveObject2, Bytes().u16(1)).showFrame().end();
    writeFile(dir / "stops.swf", stops.fws());

    TShockwaveFlash preview;
    std::vector<QColor> colours;
    QObject::connect(&preview, &TShockwaveFlash::frameShown,
                     [&] { colours.emplace_back(preview.currentFrame().pixel(140, 100)); });
    preview.setMovie(fixtures::qPath(dir / "stops.swf"));
    preview.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return colours.size() >= 4; }, 3000));
    // Every picture, including those emitted after playback has stopped, must still be the first
    // frame's red.
    for (const QColor& colour : colours) {
        EXPECT_EQ(colour, QColor(255, 0, 0));
    }
}

TEST(ShockwaveFlash, PlaysTheStreamSoundInStepWithThePicturesAndStopsWhenHidden)
{
    // Three frames at 25 fps whose stream blocks (44.1 kHz mono, one tick each) hold 1000,
    // 2000 and 3000: the sound of each picture tells the frame it belongs to.
    constexpr int kTickFrames = 44100 / 25;
    const TempDir dir;
    SwfWriter movie;
    movie.version(10).frameSize(0, 2000, 0, 2000).frameRate(25.0);
    // The first byte gives the playback format; the second packs format 3 (uncompressed
    // little-endian), rate code 3 (44 kHz), size bit 2 (16-bit) and mono; the u16 is the sample
    // count per block, 1764.
    movie.tag(tags::SoundStreamHead, Bytes().u8(0x0e).u8(3 << 4 | 3 << 2 | 2).u16(kTickFrames));
    for (int f = 0; f < 3; ++f) {
        Bytes block;
        for (int i = 0; i < kTickFrames; ++i)
            block.s16(static_cast<std::int16_t>(1000 * (f + 1)));
        movie.tag(tags::SoundStreamBlock, block).showFrame();
    }
    movie.end();
    writeFile(dir / "tone.swf", movie.fws());

    QBuffer heard;
    heard.open(QIODevice::WriteOnly);
    // Sound goes into the in-memory buffer instead of a device, so the bytes written can be
    // compared with the movie's samples.
    TShockwaveFlash preview(&heard, nullptr);
    preview.show();
    QSignalSpy shown(&preview, &TShockwaveFlash::frameShown);
    preview.setMovie(fixtures::qPath(dir / "tone.swf"));
    preview.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 7; }, 5000));
    const QByteArray& bytes = heard.buffer();
    // Each source sample comes out as 4 bytes, two 16-bit channels, so one picture's tick is 1764
    // * 4 = 7056 bytes.
    ASSERT_EQ(bytes.size(), shown.count() * kTickFrames * 4);
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    for (int tick = 0; tick < shown.count(); ++tick) {
        // Picture n carries the block of frame n mod 3: tick 4, for example, expects 2000.
        const std::int16_t expected = static_cast<std::int16_t>(1000 * (tick % 3 + 1));
        for (int i = 0; i < kTickFrames * 2; ++i)
            ASSERT_EQ(samples[tick * kTickFrames * 2 + i], expected) << "tick " << tick << " sample " << i;
    }

    preview.hide();
    const qsizetype whenHidden = bytes.size();
    const int picturesWhenHidden = static_cast<int>(shown.count());
    QTest::qWait(200);
    EXPECT_LE(shown.count(), picturesWhenHidden + 1);  // a frame in flight may still land
    // Likewise, at most one tick of sound may still be written after hiding.
    EXPECT_LE(bytes.size(), whenHidden + kTickFrames * 4);
    preview.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= picturesWhenHidden + 3; }, 5000));

    preview.setMuted(true);
    const qsizetype whenMuted = bytes.size();
    QTest::qWait(200);
    // Once muted, not a single further byte is written, not even a tick already under way.
    EXPECT_EQ(bytes.size(), whenMuted);

    // The sound device path: no device here is no error, and the picture still plays.
    TShockwaveFlash withDevice;
    QSignalSpy deviceShown(&withDevice, &TShockwaveFlash::frameShown);
    withDevice.setMovie(fixtures::qPath(dir / "tone.swf"));
    withDevice.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceShown.count() >= 3; }, 5000));
}

TEST(ShockwaveFlash, AMovieItCannotReadLeavesItEmpty)
{
    const TempDir dir;
    writeFile(dir / "red.swf", fixtures::redMovie().fws());
    // Six bytes only: a signature and a version, but not even the four-byte file length.
    writeFile(dir / "junk.swf", ByteVector{'F', 'W', 'S', 9, 1, 2});

    TShockwaveFlash preview;
    QSignalSpy shown(&preview, &TShockwaveFlash::frameShown);
    preview.setMovie(fixtures::qPath(dir / "red.swf"));
    preview.Play();
    ASSERT_TRUE(shown.wait(3000));
    ASSERT_FALSE(preview.currentFrame().isNull());

    // Each bad movie is loaded right after a good one has shown a picture, so the test sees the
    // picture being cleared rather than never set; the empty name loads no movie at all.
    for (const char* name : {"junk.swf", "missing.swf", ""}) {
        preview.setMovie(fixtures::qPath(dir / "red.swf"));
        ASSERT_TRUE(shown.wait(3000));
        preview.setMovie(*name ? fixtures::qPath(dir / name) : QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.currentFrame().isNull(); }, 3000)) << name;
        // The unreadable path is still reported as the movie name.
        EXPECT_EQ(preview.Movie(), *name ? fixtures::qPath(dir / name) : QString());
    }
}

}  // namespace
