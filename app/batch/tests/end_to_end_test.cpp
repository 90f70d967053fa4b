// The batch window driving the real renderer: images of fixture movies in every format.
#include "batch_convert_form.h"

#include "radio_group.h"
#include "fixture_movies.h"
#include "recording_pictavo.h"
#include "swf_writer.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>

namespace lumigrab::batch::testing {
namespace {

namespace fs = std::filesystem;
using lumigrab::testing::ByteVector;
using lumigrab::testing::TempDir;

class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    fs::path previous_;
};

bool near(QRgb pixel, QRgb expected)
{
    const int tolerance = 24;  // JPEG's ringing at a hard edge stays well below this
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

TEST(BatchEndToEnd, WritesTheChosenFrameAtTheScaledSizeInEveryFormat)
{
    TempDir dir;
    lumigrab::testing::writeFile(dir / "a.swf", squareMovie());
    lumigrab::testing::writeFile(dir / "b.movie.swf", squareMovie());
    fs::create_directory(dir / "out");
    const InDirectory inside(dir.path());

    auto notices = std::make_shared<RecordingNotices>();
    TBatchConvertForm form([&] { return QString::fromStdString((dir / "out").string()); },
                           connectRenderer, notices);
    form.ListBox1->addItems({"a.swf", "b.movie.swf"});
    form.Edit1->setText("1");
    form.Edit2->setText("100");
    form.Edit3->setText("50");
    form.Edit4->setText("2");

    const char* extensions[] = {"bmp", "jpg", "gif", "png"};
    for (int item = 0; item < 4; ++item) {
        SCOPED_TRACE(extensions[item]);
        form.RadioGroup1->setItemIndex(item);
        form.Button1Click();
        EXPECT_EQ(form.StatusBar1->currentMessage(), "转换已完成");
        for (const char* base : {"a", "b"}) {
            const QImage image(QString::fromStdString((dir / "out").string()) + "/" + base + "." +
                               extensions[item]);
            ASSERT_FALSE(image.isNull()) << base;
            EXPECT_EQ(image.size(), QSize(200, 100));
            EXPECT_TRUE(near(image.pixel(50, 50), qRgb(0, 0, 255))) << std::hex << image.pixel(50, 50);
            // The run's white background replaces the movie's red one.
            EXPECT_TRUE(near(image.pixel(150, 50), qRgb(255, 255, 255))) << std::hex << image.pixel(150, 50);
        }
    }
    EXPECT_EQ(notices->events.size(), 4);
    EXPECT_EQ(notices->events.count("information: 所有Flash文件转换已完成！"), 4);
}

TEST(BatchEndToEnd, UnreadableMovieAndMissingFolderAreListedAndTheOthersStillConverted)
{
    TempDir dir;
    lumigrab::testing::writeFile(dir / "good.swf", squareMovie());
    lumigrab::testing::writeFile(dir / "broken.swf", ByteVector{'F', 'W', 'S', 10, 1, 2});
    fs::create_directory(dir / "out");
    const InDirectory inside(dir.path());

    QString folder = QString::fromStdString((dir / "out").string());
    auto notices = std::make_shared<RecordingNotices>();
    TBatchConvertForm form([&] { return folder; }, connectRenderer, notices);
    // The broken movie comes after a good one: its save, after the failed render, must not
    // write the good movie's picture under its name.
    form.ListBox1->addItems({"good.swf", "broken.swf", "missing.swf"});
    form.Button1Click();

    EXPECT_TRUE(fs::exists(dir / "out" / "good.jpg"));
    EXPECT_FALSE(fs::exists(dir / "out" / "broken.jpg"));
    ASSERT_EQ(notices->events.size(), 1);
    const QString warning = notices->events[0];
    EXPECT_TRUE(warning.startsWith("warning: 以下2个Flash文件转换失败：\nbroken.swf：")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("\nmissing.swf：")) << warning.toStdString();
    EXPECT_EQ(form.StatusBar1->currentMessage(), "转换已完成，2个Flash文件转换失败");

    notices->events.clear();
    folder = QString::fromStdString((dir / "no such folder").string());
    form.ListBox1->clear();
    form.ListBox1->addItem("good.swf");
    form.Button1Click();
    ASSERT_EQ(notices->events.size(), 1);
    EXPECT_TRUE(notices->events[0].startsWith("warning: 以下1个Flash文件转换失败：\ngood.swf："));
}

}  // namespace
}  // namespace lumigrab::batch::testing
