#include "main_form.h"

#include "balloon_hint_window.h"
#include "batch_convert_form.h"
#include "clock_text.h"
#include "edit.h"
#include "file_list_box.h"
#include "movie_fixtures.h"
#include "movie_info.h"
#include "recording_desktop.h"
#include "shockwave_flash.h"
#include "status_bar.h"

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace lumigrab::testing;
using fixtures::qPath;

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { previousDirectory_ = QDir::currentPath(); }
    void TearDown() override
    {
        batch_.reset();
        form_.reset();
        QDir::setCurrent(previousDirectory_);
    }

    void write(const char* name, const ByteVector& bytes) { writeFile(dir_ / name, bytes); }
    QString pathOf(const char* name) const { return qPath(dir_ / name); }

    TMainForm& openForm()
    {
        QDir::setCurrent(qPath(dir_.path()));
        form_ = std::make_unique<TMainForm>(desktop_, lumigrab::movieinfo::changeFormInPlace());
        batch_ = std::make_unique<TBatchConvertForm>([] { return QString(); });
        form_->attachWindows(nullptr, nullptr, batch_.get());
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        return *form_;
    }

    void click(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto items = form_->FileListBox1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        const QRect place = form_->FileListBox1->visualItemRect(items.front());
        QTest::mouseClick(form_->FileListBox1->viewport(), Qt::LeftButton, modifiers, place.center());
    }

    QStringList memoLines() const
    {
        const QString text = form_->FlashInfoMemo->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QStringList fileList() const
    {
        QStringList names;
        for (int i = 0; i < form_->FileListBox1->count(); ++i)
            names.append(form_->FileListBox1->item(i)->text());
        return names;
    }

    TempDir dir_;
    RecordingDesktop desktop_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<TBatchConvertForm> batch_;

private:
    QString previousDirectory_;
};

TEST_F(MainFormTest, StartsOnTheCurrentFolderWithItsMoviesSortedAndEverythingElseEmpty)
{
    write("b.swf", fixtures::redMovie().fws());
    write("A.swf", fixtures::redMovie().fws());
    write("c.SWF.txt", fixtures::redMovie().fws());
    write(".hidden.swf", fixtures::redMovie().fws());
    std::filesystem::create_directory(dir_ / "folder.swf");
    write("locked.swf", fixtures::redMovie().fws());
    std::filesystem::permissions(dir_ / "locked.swf", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);

    TMainForm& form = openForm();
    EXPECT_EQ(fileList(), (QStringList{"A.swf", "b.swf", "locked.swf"}));
    EXPECT_EQ(form.FileListBox1->directory(), qPath(dir_.path()));
    EXPECT_TRUE(form.FlashInfoMemo->toPlainText().isEmpty());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.Edit3->text().isEmpty());
    EXPECT_EQ(form.StatusBar1->panelText(0), "");
    EXPECT_EQ(form.StatusBar1->panelText(1), "");
    EXPECT_EQ(form.windowTitle(), "Lumigrab");
    EXPECT_EQ(form.size(), QSize(442, 507));
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST_F(MainFormTest, UntickedClicksPreviewWhateverTheFileHoldsAndNeverRewriteIt)
{
    write("plain.swf", fixtures::redMovie().fws());
    write("packed.swf", fixtures::redMovie().cws());
    write("junk.swf", ByteVector{'n', 'o', 'p', 'e'});
    TMainForm& form = openForm();

    for (const char* name : {"plain.swf", "packed.swf", "junk.swf"}) {
        click(name);
        EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf(name));
        EXPECT_TRUE(form.ShockwaveFlash1->isPlaying());
        EXPECT_TRUE(memoLines().isEmpty());
    }
    EXPECT_EQ(readFile(dir_ / "packed.swf"), fixtures::redMovie().cws());
    EXPECT_TRUE(desktop_.calls.isEmpty());

    // A keyboard move counts as a click.
    form.FileListBox1->setFocus();
    QTest::keyClick(form.FileListBox1, Qt::Key_Down);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("packed.swf"));
}

TEST_F(MainFormTest, TickedClickOnAPlainMovieListsItsPropertiesThenPreviews)
{
    const ByteVector movie = fixtures::redMovie().fws();
    write("plain.swf", movie);
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);

    click("plain.swf");
    EXPECT_EQ(memoLines(), (QStringList{"版本：SWF 10", QString("大小：%1 Byte").arg(movie.size()),
                                        "帧数：1 帧", "宽×高：550×400 像素", "帧速率：24.0 帧/秒"}));
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("plain.swf"));
    EXPECT_TRUE(desktop_.calls.isEmpty());
}

TEST_F(MainFormTest, TickedClickOnACompressedMovieRewritesItInPlaceAndTheNextClickReadsItPlain)
{
    const ByteVector packed = fixtures::redMovie().cws();
    const ByteVector plain = fixtures::redMovie().fws();
    write("packed.swf", packed);
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);

    click("packed.swf");
    const QStringList expectedLines{"版本：SWF 10 ZLIB 压缩格式",
                                    QString("压缩后大小：%1 Byte").arg(packed.size()),
                                    QString("未压缩大小：%1 Byte").arg(plain.size()),
                                    "帧数：1 帧", "宽×高：550×400 像素", "帧速率：24.0 帧/秒"};
    EXPECT_EQ(memoLines(), expectedLines);
    EXPECT_EQ(readFile(dir_ / "packed.swf"), plain);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("packed.swf"));
    EXPECT_EQ(fileList(), QStringList{"packed.swf"});

    click("packed.swf");
    EXPECT_EQ(memoLines().size(), 5);
    EXPECT_EQ(memoLines().value(1), QString("大小：%1 Byte").arg(plain.size()));
    EXPECT_TRUE(desktop_.calls.isEmpty());
}

TEST_F(MainFormTest, StopsShowTheirBoxAndLeaveThePreviewAsItWas)
{
    ByteVector badHeader = fixtures::redMovie().fws();
    badHeader[0] = 'f';
    ByteVector damagedBody = fixtures::redMovie().cws();
    std::fill(damagedBody.begin() + 8, damagedBody.end(), 0xee);
    const ByteVector eightBytes{'F', 'W', 'S', 6, 8, 0, 0, 0};

    struct Case {
        const char* name;
        ByteVector bytes;
        QStringList calls;
        int memoLinesKept;
    };
    const QString damaged = QStringLiteral("damaged.swf");
    const Case cases[] = {
        {"header.swf", badHeader, {"error: Flash文件头已损坏或者不是Flash文件！", "beep"}, 0},
        {"length.swf", SwfWriter(fixtures::redMovie()).lengthField(999).fws(),
         {"error: Flash文件不完整或者已损坏！", "beep"}, 0},
        {"damaged.swf", damagedBody,
         {"error: " + damaged + "Flash文件解压出现异常，请确定文件是否具有只读属性！也可能文件已损坏！", "beep"}, 2},
        {"short.swf", eightBytes, {"application: Stream read error"}, 2},
    };
    write("good.swf", fixtures::redMovie().fws());
    for (const Case& c : cases)
        write(c.name, c.bytes);
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);

    for (const Case& c : cases) {
        click("good.swf");
        desktop_.calls.clear();
        click(c.name);
        EXPECT_EQ(desktop_.calls, c.calls) << c.name;
        EXPECT_EQ(memoLines().size(), c.memoLinesKept) << c.name;
        EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("good.swf")) << c.name;
    }
}

TEST_F(MainFormTest, DeselectingTheFocusedItemGivesAnEmptyPath)
{
    write("a.swf", fixtures::redMovie().fws());
    write("b.swf", fixtures::redMovie().fws());
    TMainForm& form = openForm();

    click("a.swf");
    click("b.swf", Qt::ControlModifier);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("b.swf"));
    click("b.swf", Qt::ControlModifier);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), "");

    form.CheckBox1->setChecked(true);
    click("a.swf");
    desktop_.calls.clear();
    click("a.swf", Qt::ControlModifier);
    ASSERT_EQ(desktop_.calls.size(), 1);
    EXPECT_TRUE(desktop_.calls.front().startsWith("application: ")) << desktop_.calls.front().toStdString();
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("a.swf"));
}

TEST_F(MainFormTest, DoubleClickPreviewsAndThenHandsTheMovieToTheDesktop)
{
    write("packed.swf", fixtures::redMovie().cws());
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);

    const QRect place = form.FileListBox1->visualItemRect(form.FileListBox1->item(0));
    // A double click's first press and release arrive as a click of their own.
    QTest::mouseClick(form.FileListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QTest::mouseDClick(form.FileListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    EXPECT_EQ(desktop_.calls, QStringList{"open: " + pathOf("packed.swf")});
    EXPECT_EQ(readFile(dir_ / "packed.swf"), fixtures::redMovie().fws());
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("packed.swf"));
}

TEST_F(MainFormTest, BatchButtonFillsTheListInFileListOrderAndReplacesItNextTime)
{
    for (const char* name : {"a.swf", "b.swf", "c.swf", "d.swf"})
        write(name, fixtures::redMovie().fws());
    TMainForm& form = openForm();
    const auto batchList = [this] {
        QStringList names;
        for (int i = 0; i < batch_->ListBox1->count(); ++i)
            names.append(batch_->ListBox1->item(i)->text());
        return names;
    };

    form.Button1Click();
    EXPECT_TRUE(batch_->isVisible());
    EXPECT_TRUE(batchList().isEmpty());

    click("d.swf");
    click("b.swf", Qt::ControlModifier);
    click("a.swf", Qt::ControlModifier);
    form.Button1Click();
    EXPECT_EQ(batchList(), (QStringList{"a.swf", "b.swf", "d.swf"}));

    click("c.swf");
    form.Button1Click();
    EXPECT_EQ(batchList(), QStringList{"c.swf"});
}

TEST_F(MainFormTest, TimerWritesTheHintAndTheClock)
{
    TMainForm& form = openForm();
    form.Timer1Timer();
    EXPECT_EQ(form.StatusBar1->panelText(0), "单击Flash文件预览，双击Flash文件播放。");
    const QString clock = form.StatusBar1->panelText(1);
    EXPECT_TRUE(clock.startsWith(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)))
        << clock.toStdString();
}

TEST(ClockText, DateAndTimeWithoutTheZoneAndTheDateAloneAtMidnight)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDate date(2026, 3, 7);
    EXPECT_EQ(clockText(QDateTime(date, QTime(0, 0, 0)), locale), "3/7/26");
    EXPECT_EQ(clockText(QDateTime(date, QTime(0, 0, 1)), locale), "3/7/26 12:00:01 AM");
    EXPECT_EQ(clockText(QDateTime(date, QTime(13, 5, 9)), locale), "3/7/26 1:05:09 PM");
}

TEST_F(MainFormTest, OutputFolderClickAttachesOneBalloonPerClick)
{
    TMainForm& form = openForm();
    QTest::mouseClick(form.Edit3, Qt::LeftButton);
    QTest::mouseClick(form.Edit3, Qt::LeftButton);
    const auto balloons = form.Edit3->findChildren<BalloonHintWindow*>();
    ASSERT_EQ(balloons.size(), 2);
    EXPECT_EQ(balloons.front()->title(), "Lumigrab");
    EXPECT_EQ(balloons.front()->text(), "图像文件保存完整路径，必须事先已存在\n也可单击浏览按钮进行选择");
    EXPECT_EQ(balloons.front()->icon(), BalloonHintWindow::Icon::Information);
    EXPECT_EQ(balloons.front()->background(), QColor(255, 255, 0));
}

}  // namespace
