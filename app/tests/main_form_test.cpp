/*
 * Tests the main window over a temporary folder of generated movies: which files the list shows,
 * what a click does with CheckBox1 off and on, how damaged files are reported through the
 * recording desktop, the order of a double click's handlers, the batch button, the status bar and
 * the output field's balloon. The fixture makes the folder current before building the window,
 * because the list starts on the current directory, and puts the old one back afterwards. Clicks
 * are real mouse events on the list's viewport, so selection and the list's Click signal run as
 * they do in use.
 */
#include "main_form.h"

#include "balloon_hint_window.h"
#include "batch_convert_form.h"
#include "clock_text.h"
#include "edit.h"
#include "file_list_box.h"
#include "movie_fixtures.h"
#include "movieinfo/movie_info.h"
#include "recording_desktop.h"
#include "shockwave_flash.h"
#include "status_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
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

    // Writes into the temporary folder; pathOf gives the same file's path as the window shows it.
    void write(const char* name, const ByteVector& bytes) { writeFile(dir_ / name, bytes); }
    QString pathOf(const char* name) const { return qPath(dir_ / name); }

    TMainForm& openForm()
    {
        // Must come first: the window's file list starts on the current directory, as the first
        // test checks.
        QDir::setCurrent(qPath(dir_.path()));
        form_ = std::make_unique<TMainForm>(desktop_, lumigrab::movieinfo::changeFormInPlace());
        // A batch window whose output folder is always empty, and no About box or folder chooser,
        // so tests must not open those.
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
        // Positions are in the viewport's coordinates, the widget that takes the list's mouse
        // events.
        QTest::mouseClick(form_->FileListBox1->viewport(), Qt::LeftButton, modifiers, place.center());
    }

    QStringList memoLines() const
    {
        const QString text = form_->FlashInfoMemo->toPlainText();
        // Splitting an empty text would give one empty line, so an empty memo counts as none.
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
    // Each of these is left out: a name ending in .txt, a hidden file and a folder whose name ends
    // in .swf.
    write("c.SWF.txt", fixtures::redMovie().fws());
    write(".hidden.swf", fixtures::redMovie().fws());
    std::filesystem::create_directory(dir_ / "folder.swf");
    write("locked.swf", fixtures::redMovie().fws());
    // A file only the owner may read is still listed.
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
    // The timer ticks once a second and runs from the start.
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST_F(MainFormTest, UntickedClicksPreviewWhateverTheFileHoldsAndNeverRewriteIt)
{
    write("plain.swf", fixtures::redMovie().fws());
    write("packed.swf", fixtures::redMovie().cws());
    // Four bytes that are no movie at all are still handed to the preview.
    write("junk.swf", ByteVector{'n', 'o', 'p', 'e'});
    TMainForm& form = openForm();

    for (const char* name : {"plain.swf", "packed.swf", "junk.swf"}) {
        click(name);
        EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf(name));
        // Every click starts the preview playing, the junk file included.
        EXPECT_TRUE(form.ShockwaveFlash1->isPlaying());
        EXPECT_TRUE(memoLines().isEmpty());
    }
    // With the box unticked the compressed file stays as it was on disk.
    EXPECT_EQ(readFile(dir_ / "packed.swf"), fixtures::redMovie().cws());
    EXPECT_TRUE(desktop_.calls.isEmpty());

    // A keyboard move counts as a click.
    form.FileListBox1->setFocus();
    // The list runs junk, packed, plain, so Down from junk.swf lands on packed.swf.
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
    // Five lines for an uncompressed movie, the size being the file's byte count.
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
    // The file now holds the uncompressed bytes under the same name, and the list still shows just
    // that one file.
    EXPECT_EQ(readFile(dir_ / "packed.swf"), plain);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("packed.swf"));
    EXPECT_EQ(fileList(), QStringList{"packed.swf"});

    click("packed.swf");
    // Read plain now, it gives the five-line form with the uncompressed size.
    EXPECT_EQ(memoLines().size(), 5);
    EXPECT_EQ(memoLines().value(1), QString("大小：%1 Byte").arg(plain.size()));
    EXPECT_TRUE(desktop_.calls.isEmpty());
}

TEST_F(MainFormTest, StopsShowTheirBoxAndLeaveThePreviewAsItWas)
{
    ByteVector badHeader = fixtures::redMovie().fws();
    // Only the first byte of the signature is changed.
    badHeader[0] = 'f';
    ByteVector damagedBody = fixtures::redMovie().cws();
    // The 8-byte header stays; everything compressed after it is overwritten.
    std::fill(damagedBody.begin() + 8, damagedBody.end(), 0xee);
    const ByteVector eightBytes{'F', 'W', 'S', 6, 8, 0, 0, 0};

    struct Case {
        const char* name;
        ByteVector bytes;
        QStringList calls;
        // How many memo lines the failed click leaves behind.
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
        // A good movie first, so each case must take a loaded preview away; the desktop calls are
        // cleared after it.
        click("good.swf");
        desktop_.calls.clear();
        click(c.name);
        EXPECT_EQ(desktop_.calls, c.calls) << c.name;
        EXPECT_EQ(memoLines().size(), c.memoLinesKept) << c.name;
        // Nothing of the good movie stays in the preview.
        EXPECT_EQ(form.ShockwaveFlash1->Movie(), "") << c.name;
        // Not the name alone: the picture and playback are gone too.
        EXPECT_TRUE(form.ShockwaveFlash1->currentFrame().isNull()) << c.name;
        EXPECT_FALSE(form.ShockwaveFlash1->isPlaying()) << c.name;
    }
}

TEST_F(MainFormTest, MemoAndMessagesInEnglishWhenThatIsTheLanguage)
{
    ByteVector badHeader = fixtures::redMovie().fws();
    badHeader[0] = 'f';
    write("plain.swf", fixtures::redMovie().fws());
    write("header.swf", badHeader);
    TMainForm& form = openForm();
    // Set after the window is built, the language still rules the following clicks.
    form.setMemoLanguage(lumigrab::movieinfo::Language::English);
    form.CheckBox1->setChecked(true);

    click("plain.swf");
    EXPECT_EQ(memoLines().value(0), "Version: SWF 10");
    EXPECT_EQ(memoLines().value(3), "Width × height: 550×400 pixels");
    click("header.swf");
    EXPECT_EQ(desktop_.calls, (QStringList{"error: The Flash file's header is damaged, or this is no Flash file!",
                                           "beep"}));
}

TEST_F(MainFormTest, TickedClickOnAnLzmaMovieListsItWithoutRewritingIt)
{
    const ByteVector zws = fixtures::redMovie().zws();
    write("lzma.swf", zws);
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);

    click("lzma.swf");
    EXPECT_EQ(memoLines().value(0), "版本：SWF 10 LZMA 压缩格式");
    EXPECT_EQ(memoLines().value(1), QString("压缩后大小：%1 Byte").arg(zws.size()));
    EXPECT_EQ(memoLines().size(), 6);
    // Unlike the zlib case, the LZMA file is listed in six lines but left as it is.
    EXPECT_EQ(readFile(dir_ / "lzma.swf"), zws);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("lzma.swf"));
}

TEST_F(MainFormTest, DeselectingTheFocusedItemGivesAnEmptyPath)
{
    write("a.swf", fixtures::redMovie().fws());
    write("b.swf", fixtures::redMovie().fws());
    TMainForm& form = openForm();

    click("a.swf");
    // Control-click adds b.swf and makes it the focused item, so the preview follows it.
    click("b.swf", Qt::ControlModifier);
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("b.swf"));
    click("b.swf", Qt::ControlModifier);
    // Control-clicking it again deselects the focused item, which gives an empty path and an empty
    // preview.
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), "");

    form.CheckBox1->setChecked(true);
    click("a.swf");
    desktop_.calls.clear();
    click("a.swf", Qt::ControlModifier);
    // Ticked, the empty path is read and its failure reported as an application error, without a
    // beep.
    EXPECT_EQ(desktop_.calls, QStringList{"application: Cannot open file \"\". No such file or directory"});
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), "");
}

TEST_F(MainFormTest, ReleaseBelowTheLastFileKeepsTheSelectionAndRunsNoClick)
{
    write("a.swf", fixtures::redMovie().fws());
    write("b.swf", fixtures::redMovie().fws());
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);
    click("a.swf");
    click("b.swf", Qt::ControlModifier);
    desktop_.calls.clear();

    const QRect last = form.FileListBox1->visualItemRect(form.FileListBox1->item(1));
    // Forty pixels under the last row, where no item lies.
    const QPoint blank(last.center().x(), last.bottom() + 40);
    ASSERT_FALSE(form.FileListBox1->indexAt(blank).isValid());
    // Neither the click nor the double click there changes the selection, the file name or the
    // preview.
    QTest::mouseClick(form.FileListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, blank);
    QTest::mouseDClick(form.FileListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, blank);
    EXPECT_TRUE(desktop_.calls.isEmpty()) << desktop_.calls.join(" | ").toStdString();
    EXPECT_EQ(form.FileListBox1->selectedItems().size(), 2);
    EXPECT_EQ(form.FileListBox1->fileName(), pathOf("b.swf"));
    EXPECT_EQ(form.ShockwaveFlash1->Movie(), pathOf("b.swf"));
}

TEST_F(MainFormTest, UpperCaseNamesAreListedToo)
{
    write("CLIP.SWF", fixtures::redMovie().fws());
    write("Mixed.Swf", fixtures::redMovie().fws());
    // The extension match ignores case but must be the whole extension, so .SWFX stays out.
    write("clip.SWFX", fixtures::redMovie().fws());
    openForm();
    EXPECT_EQ(fileList(), (QStringList{"CLIP.SWF", "Mixed.Swf"}));
}

TEST_F(MainFormTest, RowsShowUnderscoresAndACutNameAsItsToolTip)
{
    write("________.swf", fixtures::redMovie().fws());
    // A name long enough to be cut in its row, which the tooltip then shows whole.
    const std::string longName = std::string(60, 'n') + "_end.swf";
    write(longName.c_str(), fixtures::redMovie().fws());
    TMainForm& form = openForm();
    TFileListBox* list = form.FileListBox1;
    // Away from the row looked at, so that no focus frame draws there.
    list->setCurrentRow(1);
    list->clearSelection();

    // The underscores lie in the font's descent, which a row shorter than the line would cut.
    QListWidgetItem* underscores = list->findItems("________.swf", Qt::MatchExactly).front();
    const QRect row = list->visualItemRect(underscores);
    EXPECT_GE(row.height(), list->fontMetrics().height());
    // The row's first 40 pixels hold nothing but underscores.
    const QImage picture = list->viewport()->grab().toImage();
    const QRgb background = list->palette().color(QPalette::Base).rgb();
    int inked = 0;
    // Counts pixels unlike the list's background in the row's first 40 columns, over its full
    // height.
    for (int x = row.left(); x < row.left() + 40; ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y)
            inked += picture.pixel(x, y) != background ? 1 : 0;
    }
    // More than 20 means the underscores were drawn and not clipped.
    EXPECT_GT(inked, 20);

    // The name that fits first: a tip once shown fades out only after a while.
    const auto toolTipAt = [list](const QListWidgetItem* item) {
        const QRect place = list->visualItemRect(item);
        const QPoint at(place.left() + 10, place.center().y());
        // A tooltip request 10 pixels into the row, sent to the viewport directly.
        QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The underscore name fits, so it gets no tip.
    EXPECT_EQ(toolTipAt(underscores), "");
    EXPECT_EQ(toolTipAt(list->findItems(QString::fromStdString(longName), Qt::MatchExactly).front()),
              QString::fromStdString(longName));
    // Hidden so that the tip does not carry into the next test.
    QToolTip::hideText();
}

TEST_F(MainFormTest, ClockPanelShowsTheWholeDateAndTime)
{
    TMainForm& form = openForm();
    const QDateTime late(QDate(2026, 12, 28), QTime(22, 51, 58));
    // Locales whose clock texts differ in length; each must fit in full alongside the hint.
    for (const QLocale& locale : {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        const QString clock = clockText(late, locale);
        form.StatusBar1->setPanelText(0, "单击Flash文件预览，双击Flash文件播放。");
        form.StatusBar1->setPanelText(1, clock);
        const auto panels = form.StatusBar1->findChildren<QLabel*>();
        ASSERT_EQ(panels.size(), 2);
        for (const QLabel* panel : panels) {
            EXPECT_GE(panel->width(), panel->sizeHint().width()) << panel->text().toStdString();
            // No panel may reach past the bar's right edge.
            EXPECT_LE(panel->geometry().right(), form.StatusBar1->width()) << panel->text().toStdString();
        }
    }
}

TEST_F(MainFormTest, DoubleClickRunsTheClickThenTheDoubleClickAndNoClickAfterIt)
{
    write("packed.swf", fixtures::redMovie().cws());
    TMainForm& form = openForm();
    form.CheckBox1->setChecked(true);
    QStringList order;
    QObject::connect(form.FileListBox1, &TFileListBox::Click, [&] {
        // The count of desktop calls shows whether the double click's open has happened yet.
        order << "click " + form.ShockwaveFlash1->Movie() + " " + QString::number(desktop_.calls.size());
    });
    QObject::connect(form.FileListBox1, &TFileListBox::DblClick, [&] { order << "double click"; });

    // The events a double click brings, as the window system delivers them.
    QWidget* viewport = form.FileListBox1->viewport();
    const QPointF at = form.FileListBox1->visualItemRect(form.FileListBox1->item(0)).center();
    const QPointF global = viewport->mapToGlobal(at);
    const QEvent::Type events[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                   QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (const QEvent::Type type : events) {
        // The button is held on every event but the releases.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    // The click's handlers have run (the preview loads the movie) before it goes to the desktop.
    EXPECT_EQ(order, (QStringList{"click " + pathOf("packed.swf") + " 0", "double click"}));
    EXPECT_EQ(desktop_.calls, QStringList{"open: " + pathOf("packed.swf")});
    // The ticked click has already rewritten the compressed file before it is opened.
    EXPECT_EQ(readFile(dir_ / "packed.swf"), fixtures::redMovie().fws());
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
    // With nothing selected the batch window still opens, with an empty list.
    EXPECT_TRUE(batch_->isVisible());
    EXPECT_TRUE(batchList().isEmpty());

    click("d.swf");
    click("b.swf", Qt::ControlModifier);
    click("a.swf", Qt::ControlModifier);
    form.Button1Click();
    // Picked d, b, a, but listed in the file list's order.
    EXPECT_EQ(batchList(), (QStringList{"a.swf", "b.swf", "d.swf"}));

    click("c.swf");
    form.Button1Click();
    // A single pick replaces the earlier list instead of adding to it.
    EXPECT_EQ(batchList(), QStringList{"c.swf"});
}

TEST_F(MainFormTest, TimerWritesTheHintAndTheClock)
{
    TMainForm& form = openForm();
    form.Timer1Timer();
    EXPECT_EQ(form.StatusBar1->panelText(0), "单击Flash文件预览，双击Flash文件播放。");
    const QString clock = form.StatusBar1->panelText(1);
    // The clock begins with today's short date in the system's locale.
    EXPECT_TRUE(clock.startsWith(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)))
        << clock.toStdString();
}

TEST(ClockText, DateAndTimeWithoutTheZoneAndTheDateAloneAtMidnight)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDate date(2026, 3, 7);
    // At exactly midnight only the date is shown; one second later the time follows with seconds
    // and AM or PM.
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
    // Yellow, as in the balloon hint tests.
    EXPECT_EQ(balloons.front()->background(), QColor(255, 255, 0));
}

}  // namespace
