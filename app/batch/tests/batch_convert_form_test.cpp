/*
 * Drives the batch conversion window against a recording component factory and recording notices.
 * Each test fills the list and fields, clicks buttons or presses keys, and then checks the
 * component calls, the progress values, the status text, the message boxes and the zoom text and
 * track bar. The fixture's folder callback counts its reads, so tests can see when and how often a
 * run asks for the output folder. Component creations are counted through the factory, so a test
 * can tell whether a run reached the component at all.
 */
#include "batch_convert_form.h"

#include "balloon_hint_window.h"
#include "radio_group.h"
#include "recording_pictavo.h"
#include "up_down.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumigrab::batch::testing {
namespace {

using Calls = std::vector<std::string>;

// Each test gets a fresh window wired to this fixture's folder text, recording components and
// notices.
class BatchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TBatchConvertForm>(
            [this] {
                ++folderReads;
                return outputFolder;
            },
            components.factory(), notices);
        // valueChanged fires only on a change, so progress lists the values the bar moves to, not
        // every setValue.
        QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                         [this](int value) { progress.push_back(value); });
    }

    void list(const QStringList& movies)
    {
        form->ListBox1->clear();
        form->ListBox1->addItems(movies);
    }
    const Calls& calls() const { return components.script->calls; }
    QString status() const { return form->StatusBar1->currentMessage(); }

    RecordingFactory components;
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    QString outputFolder = QStringLiteral("/srv/out");
    int folderReads = 0;
    std::vector<int> progress;
    // Declared last, so the window is destroyed before the folder, notices and components it uses.
    std::unique_ptr<TBatchConvertForm> form;
};

TEST_F(BatchWindow, StartsWithTheControlsSettingsAndTexts)
{
    EXPECT_EQ(form->windowTitle(), "批量转换");
    EXPECT_EQ(form->size(), QSize(365, 405));
    EXPECT_EQ(form->Button1->text(), "开始(&S)");
    EXPECT_EQ(form->Button2->text(), "返回(&E)");
    EXPECT_EQ(form->Button1->geometry(), QRect(72, 355, 75, 25));
    EXPECT_EQ(form->GroupBox1->title(), "Flash 原始尺寸");
    EXPECT_EQ(form->GroupBox2->title(), "缩放倍率");
    EXPECT_EQ(form->RadioGroup1->title(), "图像格式");
    EXPECT_EQ(form->RadioGroup1->items(),
              QStringList({"24bit BMP(体积很大)", "24bit JPG(速度很快)", "8bit GIF(速度慢)",
                           "32bit PNG(速度慢)"}));
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 1);
    EXPECT_EQ(form->Edit1->text(), "0");
    EXPECT_EQ(form->Edit2->text(), "595");
    EXPECT_EQ(form->Edit3->text(), "842");
    EXPECT_EQ(form->Edit4->text(), "1");
    EXPECT_EQ(form->TrackBar1->minimum(), 1);
    EXPECT_EQ(form->TrackBar1->maximum(), 100);
    // Position 10 matches the zoom text "1", since a position stands for a tenth of the zoom.
    EXPECT_EQ(form->TrackBar1->value(), 10);
    EXPECT_EQ(form->TrackBar1->singleStep(), 50);
    EXPECT_EQ(form->TrackBar1->pageStep(), 10);
    EXPECT_EQ(form->TrackBar1->toolTip(), "0.1～10");
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_EQ(form->ProgressBar1->geometry(), QRect(216, 387, 148, 16));
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(*components.creations, 0);
}

TEST_F(BatchWindow, RunGivesEveryMovieTheWholeSequenceAndEndsWithTheCompletionBox)
{
    list({"a.swf", "b.swf"});
    QStringList statusWhileRendering;
    // Records the status at each render, showing the converting text is already up while movies
    // are processed.
    components.script->onRenderFrame = [&] { statusWhileRendering << status(); };

    form->Button1Click();

    const Calls expectedA{"InputSWFFileName=a.swf", "OutputWidth=595", "OutputHeight=842",
                          "OutputFormat=1",         "FrameNumber=0",   "BackgroundColor=FFFFFF",
                          "OutputQuality=100",      "AuxSetting=0",    "RenderFrame=",
                          "SaveImage=/srv/out/a.jpg"};
    Calls expected = expectedA;
    // Derives b's calls from a's by turning the first character of "a.swf" or "a.jpg" into 'b';
    // the size, format and other calls are the same.
    for (const std::string& call : expectedA) {
        std::string b = call;
        for (const std::string from : {"a.swf", "a.jpg"}) {
            if (const auto at = b.find(from); at != std::string::npos)
                b[at] = 'b';
        }
        expected.push_back(b);
    }
    EXPECT_EQ(calls(), expected);
    // Progress after each movie: 1 of 2 gives 50, 2 of 2 gives 100.
    EXPECT_EQ(progress, (std::vector{50, 100}));
    EXPECT_EQ(statusWhileRendering,
              QStringList({"选择了2个Flash文件，正在转换...", "选择了2个Flash文件，正在转换..."}));
    EXPECT_EQ(status(), "转换已完成");
    EXPECT_EQ(notices->events, QStringList{"information: 所有Flash文件转换已完成！"});
    // Once to see that a folder is given, then once for every movie.
    EXPECT_EQ(folderReads, 3);
    // One creation: the component made for the first movie serves the second.
    EXPECT_EQ(*components.creations, 1);
}

TEST_F(BatchWindow, ScaledSizeFormatAndFrameComeFromTheFields)
{
    struct Case {
        const char* zoom;
        int formatItem;
        const char* frame;
        const char* width;
        const char* height;
        Calls expected;
    };
    // Sizes truncate: 842 × 0.6 = 505.2 gives 505, 595 × 0.1 = 59.5 gives 59, 595 × 2.5 = 1487.5
    // gives 1487; " 640" is trimmed, and a negative frame or height passes through.
    const std::vector<Case> cases{
        {"0.6", 1, "0", "595", "842",
         {"OutputWidth=356", "OutputHeight=505", "OutputFormat=1", "FrameNumber=0"}},
        {"0.1", 0, "3", "595", "842",
         {"OutputWidth=59", "OutputHeight=84", "OutputFormat=0", "FrameNumber=3"}},
        {"2.5", 2, "150", "595", "842",
         {"OutputWidth=1487", "OutputHeight=2105", "OutputFormat=2", "FrameNumber=150"}},
        {"1", 3, "-5", " 640", "-480",
         {"OutputWidth=640", "OutputHeight=-480", "OutputFormat=3", "FrameNumber=-5"}},
    };
    const char* extensions[] = {"bmp", "jpg", "gif", "png"};
    list({"clip.swf"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // The component's log persists across runs, so it is cleared for each case.
        components.script->calls.clear();
        form->Edit4->setText(c.zoom);
        form->RadioGroup1->setItemIndex(c.formatItem);
        form->Edit1->setText(c.frame);
        form->Edit2->setText(c.width);
        form->Edit3->setText(c.height);
        form->Button1Click();
        ASSERT_EQ(calls().size(), 10u);
        // Calls 1 to 4 are width, height, format and frame; call 9 is the save with the chosen
        // format's extension.
        EXPECT_EQ(Calls(calls().begin() + 1, calls().begin() + 5), c.expected);
        EXPECT_EQ(calls()[9], std::string("SaveImage=/srv/out/clip.") + extensions[c.formatItem]);
    }
}

TEST_F(BatchWindow, ProgressIsTheShareOfMoviesDoneRoundedHalfToEven)
{
    list({"1.swf", "2.swf", "3.swf"});
    form->Button1Click();
    // 1/3 = 33.3 gives 33, and 2/3 = 66.7 gives 67.
    EXPECT_EQ(progress, (std::vector{33, 67, 100}));

    // The reset emits 0, which is then cleared, so only the second run's values remain.
    form->ProgressBar1->setValue(0);
    progress.clear();
    list({"1.swf", "2.swf", "3.swf", "4.swf", "5.swf", "6.swf", "7.swf", "8.swf"});
    form->Button1Click();
    // Exact halves go to the even neighbour: 12.5 gives 12, 37.5 gives 38, 62.5 gives 62 and 87.5
    // gives 88.
    EXPECT_EQ(progress, (std::vector{12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST_F(BatchWindow, OutputPathIsTheFolderReadForEachMovieAndTheNameCutAtItsFirstDot)
{
    list({"a.b.swf", "a.c.swf", "my.movie.swf", "plain"});
    // folderReads is 3 during the third movie's render (the start check plus two movies), so the
    // third save reads "" and the fourth reads "/", which shows each movie's folder read comes
    // after its render.
    components.script->onRenderFrame = [&] {
        if (folderReads == 3)
            outputFolder = "";
        else if (folderReads == 4)
            outputFolder = "/";
    };
    form->Button1Click();

    Calls saves;
    for (const std::string& call : calls()) {
        if (call.starts_with("SaveImage="))
            saves.push_back(call);
    }
    // "a.b.swf" and "a.c.swf" both map to a.jpg; an empty folder mid-run is not rejected and still
    // gets the separator ("/my.jpg"); a name without a dot keeps all of itself.
    EXPECT_EQ(saves, (Calls{"SaveImage=/srv/out/a.jpg", "SaveImage=/srv/out/a.jpg",
                            "SaveImage=/my.jpg", "SaveImage=//plain.jpg"}));
}

TEST_F(BatchWindow, EmptyListReportsWithStatusErrorBoxAndBeepAndTouchesNoComponent)
{
    list({"a.swf"});
    form->show();
    // Button2 empties the list and hides the window.
    form->Button2Click();
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_FALSE(form->isVisible());

    form->Button1Click();
    EXPECT_EQ(status(), "没有选择Flash文件！");
    // An empty list stops the run before any component is created or progress is set.
    EXPECT_EQ(notices->events, QStringList({"error: 请先选择需要转换的Flash文件！", "beep"}));
    EXPECT_EQ(*components.creations, 0);
    EXPECT_TRUE(progress.empty());
}

TEST_F(BatchWindow, BadFieldEndsTheRunWithItsConversionMessageBeforeTheEmptyListCheck)
{
    // Field (1 to 4), its text and the message; the list stays empty throughout.
    const std::vector<std::pair<int, std::pair<QString, QString>>> cases{
        {1, {"abc", "'abc' is not a valid integer value."}},
        {1, {"1.5", "'1.5' is not a valid integer value."}},
        {2, {"", "'' is not a valid integer value."}},
        {2, {"2147483648", "'2147483648' is not a valid integer value."}},
        {3, {"84 2", "'84 2' is not a valid integer value."}},
        {4, {"1,5", "'1,5' is not a valid floating point value."}},
    };
    // A fresh window per case, with no folder and an empty list, shows that field conversion comes
    // before both checks.
    for (const auto& [field, c] : cases) {
        SCOPED_TRACE(c.first.toStdString());
        TBatchConvertForm window([] { return QString(); }, components.factory(), notices);
        QLineEdit* edits[] = {window.Edit1, window.Edit2, window.Edit3, window.Edit4};
        notices->events.clear();
        edits[field - 1]->setText(c.first);
        // Setting Edit4 can raise the zoom field's own conversion notice; clearing again leaves
        // only the run's notice.
        notices->events.clear();
        window.Button1Click();
        // The BatchError text is shown with a full stop added, and the run ends before the status
        // is written.
        EXPECT_EQ(notices->events, QStringList{"stop: " + c.second});
        EXPECT_TRUE(window.StatusBar1->currentMessage().isEmpty());
    }
    EXPECT_EQ(*components.creations, 0);
}

TEST_F(BatchWindow, ScaledSizeBeyondTheIntegerRangeReportsItsDigits)
{
    list({"a.swf"});
    // At position 100 the huge zoom clamps back to the same position, so the typed text is not
    // rewritten.
    form->TrackBar1->setValue(100);
    form->Edit4->setText("4000000");
    ASSERT_EQ(form->Edit4->text(), "4000000");
    form->Button1Click();
    // 595 × 4000000 = 2380000000 exceeds 2147483647, so the width's text conversion rejects it
    // before any component call.
    EXPECT_EQ(notices->events, QStringList{"stop: '2380000000' is not a valid integer value."});
    EXPECT_TRUE(calls().empty());
}

TEST_F(BatchWindow, ZoomTextMovesTheTrackBarOnlyWhenItRoundsToAnotherPosition)
{
    struct Case {
        int position;
        QString typed;
        int expectedPosition;
        QString expectedText;
    };
    // Zoom × 10 is rounded half to even and clamped to 1..100, and the bar moves and rewrites the
    // text only when the position changes: "0.25" gives 2 and "0.2"; "0.35" and "0.45" both give
    // 4; "20" moves from 10 but not from 100; "0" moves from 10 to 1 but not from 1.
    const std::vector<Case> cases{
        {12, "1.23", 12, "1.23"}, {10, "0.25", 2, "0.2"}, {100, "20", 100, "20"},
        {10, "20", 100, "10"},    {10, "0", 1, "0.1"},    {1, "0", 1, "0"},
        {10, "0.45", 4, "0.4"},   {10, "0.35", 4, "0.4"}, {10, "-3", 1, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form->TrackBar1->setValue(c.position);
        form->Edit4->setText(c.typed);
        EXPECT_EQ(form->TrackBar1->value(), c.expectedPosition);
        EXPECT_EQ(form->Edit4->text(), c.expectedText);
    }
    // Out-of-range zooms are clamped without any notice.
    EXPECT_TRUE(notices->events.isEmpty());
}

TEST_F(BatchWindow, TrackBarWritesTheTenthOfItsPositionInTheGeneralFormat)
{
    // The text is position / 10 in the general format, so 10 gives "1", not "1.0".
    const std::vector<std::pair<int, QString>> cases{
        {1, "0.1"}, {3, "0.3"}, {7, "0.7"}, {15, "1.5"}, {10, "1"}, {99, "9.9"}, {100, "10"}};
    for (const auto& [position, text] : cases) {
        form->TrackBar1->setValue(position);
        EXPECT_EQ(form->Edit4->text(), text) << position;
    }
}

TEST_F(BatchWindow, TrackBarKeysStepByFiftyAndTenAndRewriteTheTextEvenAtTheEnd)
{
    form->TrackBar1->setFocus();
    // singleStep 50 moves 10 to 60, shown as "6", and PageUp adds pageStep 10.
    QTest::keyClick(form->TrackBar1, Qt::Key_Right);
    EXPECT_EQ(form->TrackBar1->value(), 60);
    EXPECT_EQ(form->Edit4->text(), "6");
    QTest::keyClick(form->TrackBar1, Qt::Key_PageUp);
    EXPECT_EQ(form->TrackBar1->value(), 70);

    form->TrackBar1->setValue(100);
    form->Edit4->setText("20");
    // At the maximum the key leaves the value at 100 but still rewrites "20" as "10".
    QTest::keyClick(form->TrackBar1, Qt::Key_Right);
    EXPECT_EQ(form->TrackBar1->value(), 100);
    EXPECT_EQ(form->Edit4->text(), "10");
}

TEST_F(BatchWindow, ClearedZoomTextShowsTheConversionMessageAndKeepsThePosition)
{
    form->TrackBar1->setValue(25);
    // An emptied zoom text raises its conversion message at once and leaves the bar where it was.
    form->Edit4->clear();
    EXPECT_EQ(notices->events, QStringList{"stop: '' is not a valid floating point value."});
    EXPECT_EQ(form->TrackBar1->value(), 25);
    EXPECT_EQ(form->Edit4->text(), "");
}

TEST_F(BatchWindow, UpDownStepsTheFrameNumberWithinZeroToHundred)
{
    // The up-down keeps 0 to 100 when stepping past an end and also when the typed text is already
    // outside: "-7" stepped down gives 0.
    QTest::keyClick(form->Edit1, Qt::Key_Down);
    EXPECT_EQ(form->Edit1->text(), "0");
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    EXPECT_EQ(form->Edit1->text(), "2");
    form->Edit1->setText("99");
    form->UpDown1->stepBy(1);
    form->UpDown1->stepBy(1);
    EXPECT_EQ(form->Edit1->text(), "100");
    form->Edit1->setText("-7");
    form->UpDown1->stepBy(-1);
    EXPECT_EQ(form->Edit1->text(), "0");
}

TEST_F(BatchWindow, ClickingAnEditFieldAttachesItsBalloon)
{
    const std::vector<std::pair<QLineEdit*, QString>> cases{
        {form->Edit1, "帧序数，从0开始计。\n可从Flash文件属性获取总帧数。"},
        {form->Edit2, "帧的宽度，像素。\n可从Flash文件属性获取"},
        {form->Edit3, "帧的高度，像素。\n可从Flash文件属性获取"},
        {form->Edit4, "帧转换为图片缩放倍数，0.1～10。\n受软件限制，图像宽高尺寸不得超过约8000像素！\n"
                      "可参考A4幅面300DPI尺寸2480×3508pix。"},
    };
    form->show();
    for (const auto& [field, text] : cases) {
        // Each click adds exactly one yellow information balloon as a child of the clicked field.
        QTest::mouseClick(field, Qt::LeftButton);
        const auto balloons = field->findChildren<BalloonHintWindow*>();
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons[0]->text(), text);
        EXPECT_EQ(balloons[0]->title(), "Lumigrab");
        EXPECT_EQ(balloons[0]->icon(), BalloonHintWindow::Icon::Information);
        EXPECT_EQ(balloons[0]->background(), QColor(255, 255, 0));
    }
}

TEST_F(BatchWindow, ComponentThatCannotBeCreatedIsTriedAgainOnTheNextRun)
{
    *components.failuresLeft = 1;
    components.failure->failureCode = 0x80040154;
    list({"a.swf"});

    form->Button1Click();
    EXPECT_EQ(notices->events, QStringList{"stop: OLE error 80040154."});
    // The status is written before the component is needed, so it keeps the converting text after
    // the failure, with no progress or calls.
    EXPECT_EQ(status(), "选择了1个Flash文件，正在转换...");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(calls().empty());

    notices->events.clear();
    form->Button1Click();
    form->Button1Click();
    // Two creations: the failed one and the one on the second run, which the third run reuses; 20
    // calls are two runs of 10.
    EXPECT_EQ(*components.creations, 2);
    EXPECT_EQ(notices->events, QStringList({"information: 所有Flash文件转换已完成！",
                                            "information: 所有Flash文件转换已完成！"}));
    EXPECT_EQ(calls().size(), 20u);
}

TEST_F(BatchWindow, MemberFailureStopsTheRunAtThatMovie)
{
    // The trailing blank, CR, LF and full stop are trimmed, and the box adds its own full stop.
    components.script->failures["OutputFormat:b.swf"] = "Format refused. \r\n";
    list({"a.swf", "b.swf", "c.swf", "d.swf"});
    form->Button1Click();

    EXPECT_EQ(notices->events, QStringList{"stop: Format refused."});
    // Only a.swf completes (1 of 4 gives 25) before b's OutputFormat throws; no completion text
    // replaces the status, and c is never touched.
    EXPECT_EQ(progress, std::vector{25});
    EXPECT_EQ(status(), "选择了4个Flash文件，正在转换...");
    EXPECT_EQ(calls().back(), "OutputFormat=1");
    EXPECT_TRUE(components.script->callsFor("c.swf").empty());
}

TEST_F(BatchWindow, MoviesThatFailToRenderOrSaveAreListedInAWarningAfterTheRun)
{
    // False results and thrown saves do not stop the run: every movie is processed and each failed
    // one is listed with its message.
    components.script->falseResults.insert("RenderFrame:b.swf");
    components.script->failures["SaveImage:c.swf"] = "cannot write /srv/out/c.jpg";
    components.script->falseResults.insert("SaveImage:d.swf");
    list({"a.swf", "b.swf", "c.swf", "d.swf", "e.swf"});
    form->Button1Click();

    EXPECT_EQ(progress, (std::vector{20, 40, 60, 80, 100}));
    EXPECT_EQ(status(), "转换已完成，3个Flash文件转换失败");
    EXPECT_EQ(notices->events, QStringList{"warning: 以下3个Flash文件转换失败：\n"
                                           "b.swf：无法渲染该帧\n"
                                           "c.swf：cannot write /srv/out/c.jpg\n"
                                           "d.swf：无法保存图像"});
    // A failed render is still followed by its save; the render's failure is the one listed.
    const Calls b = components.script->callsFor("b.swf");
    EXPECT_EQ(Calls(b.end() - 2, b.end()), (Calls{"RenderFrame=", "SaveImage=/srv/out/b.jpg"}));
    EXPECT_EQ(components.script->callsFor("e.swf").back(), "SaveImage=/srv/out/e.jpg");
}

TEST_F(BatchWindow, RenderThatFailsWithAMessageIsStillSavedAndReportedByItsOwnMessage)
{
    // A render that throws still goes on to the save, and only the render's message is listed.
    components.script->failures["RenderFrame:a.swf"] = "cannot render frame 0";
    components.script->failures["SaveImage:a.swf"] = "no rendered frame to save";
    list({"a.swf"});
    form->Button1Click();

    EXPECT_EQ(components.script->callsFor("a.swf").back(), "SaveImage=/srv/out/a.jpg");
    EXPECT_EQ(notices->events, QStringList{"warning: 以下1个Flash文件转换失败：\n"
                                           "a.swf：cannot render frame 0"});
}

TEST_F(BatchWindow, EmptyImageFolderAsksForAFolderAndWritesNothing)
{
    list({"a.swf", "b.swf"});
    // A folder of only blanks counts as empty.
    for (const QString folder : {"", "  "}) {
        outputFolder = folder;
        notices->events.clear();
        form->Button1Click();
        EXPECT_EQ(status(), "没有选择图像保存文件夹！");
        EXPECT_EQ(notices->events, QStringList({"error: 请先选择图像保存文件夹！", "beep"}));
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(*components.creations, 0);
    }
}

TEST_F(BatchWindow, PressAndReleaseOnTheThumbWithoutMovingSetsTheTextToThePosition)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->TrackBar1->setValue(100);
    form->Edit4->setText("100");
    ASSERT_EQ(form->Edit4->text(), "100");

    // A style option mirroring the track bar lets the style give the handle's rectangle, so the
    // press lands on the thumb's centre without moving it.
    QStyleOptionSlider option;
    option.initFrom(form->TrackBar1);
    option.orientation = Qt::Horizontal;
    option.minimum = form->TrackBar1->minimum();
    option.maximum = form->TrackBar1->maximum();
    option.sliderPosition = form->TrackBar1->sliderPosition();
    option.sliderValue = form->TrackBar1->value();
    option.tickPosition = form->TrackBar1->tickPosition();
    option.subControls = QStyle::SC_All;
    const QPoint thumb = form->TrackBar1->style()
                             ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, form->TrackBar1)
                             .center();
    QTest::mousePress(form->TrackBar1, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseRelease(form->TrackBar1, Qt::LeftButton, Qt::NoModifier, thumb);
    EXPECT_EQ(form->TrackBar1->value(), 100);
    // Releasing at the same spot still writes the position's text, replacing "100" with "10".
    EXPECT_EQ(form->Edit4->text(), "10");
}

}  // namespace
}  // namespace lumigrab::batch::testing
