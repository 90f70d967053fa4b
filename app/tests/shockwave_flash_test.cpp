#include "shockwave_flash.h"

#include "movie_fixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace lumigrab::testing;

TEST(ShockwaveFlash, FitsTheWholeStageKeepingItsProportions)
{
    const QSize area(280, 280);
    EXPECT_EQ(PreviewEngine::fittedSize(550, 400, area), QSize(280, 204));
    EXPECT_EQ(PreviewEngine::fittedSize(400, 550, area), QSize(204, 280));
    EXPECT_EQ(PreviewEngine::fittedSize(20, 20, area), QSize(280, 280));
    EXPECT_EQ(PreviewEngine::fittedSize(100000, 1, area), QSize(280, 1));
    EXPECT_TRUE(PreviewEngine::fittedSize(0, 400, area).isEmpty());
    EXPECT_TRUE(PreviewEngine::fittedSize(-5, 400, area).isEmpty());
}

TEST(ShockwaveFlash, PlaysTheMovieScaledAndLooping)
{
    const TempDir dir;
    // Two frames so that playing keeps delivering pictures.
    SwfWriter twoFrames;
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
    EXPECT_EQ(QColor(first.pixel(140, 100)), QColor(255, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 4; }, 3000));
}

TEST(ShockwaveFlash, AMovieItCannotReadLeavesItEmpty)
{
    const TempDir dir;
    writeFile(dir / "red.swf", fixtures::redMovie().fws());
    writeFile(dir / "junk.swf", ByteVector{'F', 'W', 'S', 9, 1, 2});

    TShockwaveFlash preview;
    QSignalSpy shown(&preview, &TShockwaveFlash::frameShown);
    preview.setMovie(fixtures::qPath(dir / "red.swf"));
    preview.Play();
    ASSERT_TRUE(shown.wait(3000));
    ASSERT_FALSE(preview.currentFrame().isNull());

    for (const char* name : {"junk.swf", "missing.swf", ""}) {
        preview.setMovie(fixtures::qPath(dir / "red.swf"));
        ASSERT_TRUE(shown.wait(3000));
        preview.setMovie(*name ? fixtures::qPath(dir / name) : QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.currentFrame().isNull(); }, 3000)) << name;
        EXPECT_EQ(preview.Movie(), *name ? fixtures::qPath(dir / name) : QString());
    }
}

}  // namespace
