// The windows' captions, texts and tab order, their icons, the message boxes' icons and
// captions, and the English translation.
#include "about_form.h"
#include "batch_convert_form.h"
#include "batch_icon.h"
#include "desktop.h"
#include "directory_list_box.h"
#include "drive_combo_box.h"
#include "edit.h"
#include "file_list_box.h"
#include "filter_combo_box.h"
#include "main_form.h"
#include "message_box.h"
#include "open_directory_dialog_form.h"
#include "pictures.h"
#include "program.h"
#include "recording_desktop.h"
#include "shockwave_flash.h"
#include "translation.h"
#include "user_notices.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The widgets that Tab reaches from `first` on, in order, until the chain comes back to it;
// only those named in `of` are kept.
QList<QWidget*> tabOrder(QWidget* first, const QList<QWidget*>& of)
{
    QList<QWidget*> order;
    QWidget* widget = first;
    do {
        // Only widgets that take Tab focus are kept, and a widget met twice on the chain is
        // counted once.
        if (of.contains(widget) && (widget->focusPolicy() & Qt::TabFocus) && !order.contains(widget))
            order.append(widget);
        // A null next widget also ends the walk, as does reaching the first widget again.
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != first);
    return order;
}

bool sameIcon(const QIcon& a, const QIcon& b)
{
    // QIcon has no equality operator, so the two icons are drawn at 32 x 32 and the images are
    // compared pixel by pixel.
    return a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
}

TEST(Windows, MainWindowCaptionsTextsAndTabOrder)
{
    RecordingDesktop desktop;
    const Program program(desktop);
    const TMainForm& form = program.MainForm();
    EXPECT_EQ(form.windowTitle(), "Lumigrab");
    EXPECT_EQ(form.accessibleDescription(), "Flash影片帧转换为图片程序");
    EXPECT_TRUE(sameIcon(form.windowIcon(), programIcon()));
    EXPECT_EQ(form.Label1->text(), "Flash 影片属性");
    EXPECT_EQ(form.Button1->text(), "批量转换(&C)");
    EXPECT_EQ(form.Button2->text(), "关于...(&A)");
    EXPECT_EQ(form.Button3->text(), "退出(&X)");
    EXPECT_EQ(form.CheckBox1->text(), "自动显示影片信息");
    EXPECT_EQ(form.GroupBox2->title(), "图像保存文件夹");
    EXPECT_EQ(form.BitBtn1->toolTip(), "浏览文件夹");
    EXPECT_EQ(form.FilterComboBox1->count(), 1);
    EXPECT_EQ(form.FilterComboBox1->itemText(0), "Flash 影片 (*.swf)");
    // The file list mask matches the single filter offered by the combo box.
    EXPECT_EQ(form.FileListBox1->mask(), "*.swf");

    const QList<QWidget*> controls{form.FilterComboBox1, form.FileListBox1, form.DirectoryListBox1,
                                   form.DriveComboBox1,  form.ShockwaveFlash1, form.FlashInfoMemo,
                                   form.Button1,         form.Button2,        form.Button3,
                                   form.CheckBox1,       form.Edit3,          form.BitBtn1};
    // Comparing with the whole list checks at once that every control takes Tab focus and that the
    // chain from the filter box visits them in this order.
    EXPECT_EQ(tabOrder(form.FilterComboBox1, controls), controls);
}

TEST(Windows, FolderChooserCaptionsTextsTabOrderAndTheBatchWindowsIcon)
{
    QLineEdit field;
    const TOpenDirectoryDialogForm chooser(&field);
    EXPECT_EQ(chooser.windowTitle(), "保存文件夹");
    EXPECT_EQ(chooser.Label1->text(), "选择保存文件的文件夹：");
    EXPECT_EQ(chooser.Button1->text(), "确定(&O)");
    EXPECT_EQ(chooser.Button2->text(), "取消(&C)");
    const QList<QWidget*> controls{chooser.ShellTreeView1, chooser.Button1, chooser.Button2};
    EXPECT_EQ(tabOrder(chooser.ShellTreeView1, controls), controls);

    // A callable returning an empty string is enough here, since only the window's icon is
    // examined.
    const TBatchConvertForm batch([] { return QString(); });
    EXPECT_TRUE(sameIcon(chooser.windowIcon(), lumigrab::batch::batchIcon()));
    EXPECT_TRUE(sameIcon(batch.windowIcon(), lumigrab::batch::batchIcon()));
    // The batch icon differs from the program icon, so the two checks above cannot pass through a
    // shared default icon.
    EXPECT_FALSE(sameIcon(batch.windowIcon(), programIcon()));
}

TEST(Windows, AboutBoxCaptionsTextsAndItsPanelsTwoBevels)
{
    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), "关于 Lumigrab");
    EXPECT_EQ(about.ProductName->text(), "Lumigrab 1.0");
    EXPECT_EQ(about.OKButton->text(), "确定");
    EXPECT_TRUE(about.OKButton->isDefault());
    EXPECT_EQ(about.OKButton->size(), QSize(50, 25));
    EXPECT_EQ(about.Panel1->geometry(), QRect(8, 8, 241, 177));
    // OK is the only control in the about box that Tab reaches.
    EXPECT_EQ(tabOrder(about.OKButton, {about.OKButton}), QList<QWidget*>{about.OKButton});

    // Outside a lowered bevel (dark above and left, light below and right), inside it a
    // raised one (the other way round).
    const QImage panel = about.Panel1->grab().toImage();
    const QPalette& palette = about.Panel1->palette();
    const int middle = panel.height() / 2;
    const int right = panel.width() - 1;
    const auto at = [&panel](int x, int y) { return panel.pixel(x, y); };
    const QRgb dark = palette.color(QPalette::Dark).rgb();
    const QRgb light = palette.color(QPalette::Light).rgb();
    // With equal Dark and Light colours the pixel checks below would pass for either bevel order.
    ASSERT_NE(dark, light);
    // Outer ring: the left column and top row are dark, the right column is light.
    EXPECT_EQ(at(0, middle), dark);
    EXPECT_EQ(at(middle, 0), dark);
    EXPECT_EQ(at(right, middle), light);
    // One pixel further in the colours swap, which marks the inner raised bevel.
    EXPECT_EQ(at(1, middle), light);
    EXPECT_EQ(at(middle, 1), light);
    EXPECT_EQ(at(right - 1, middle), dark);
}

// What closeBox found on the box; the defaults stand when no message box was seen.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool onScreen = false;
};

// Opens a modal box through `open`, notes what it shows and closes it with OK.
SeenBox closeBox(const std::function<void()>& open)
{
    SeenBox seen;
    // The open call blocks inside the box's own event loop, so a timer running in that loop is
    // what finds the box and closes it.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Any modal widget that is not a QMessageBox is ignored, and polling goes on.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // The timer is stopped before the click, so the slot cannot act on the same box a second
        // time.
        poll.stop();
        seen = {box->icon(), box->windowTitle(), box->text(), box->standardButtons(),
                box->screen()->availableGeometry().contains(box->frameGeometry())};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    open();
    return seen;
}

TEST(Windows, MessageBoxesOfBothWindowsShowTheirIconAndCaption)
{
    // Set so that the boxes captioned with the application name show "Lumigrab".
    QCoreApplication::setApplicationName("Lumigrab");
    SystemDesktop desktop;
    const auto notices = lumigrab::batch::makeDesktopNotices();
    QWidget parent;
    struct Case {
        const char* what;
        std::function<void()> open;
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    // Each window has a box for its own checks, captioned "Error", and a standard error box
    // captioned with the application name; the main window's standard box adds a final full stop
    // to its message.
    const Case cases[] = {
        {"main: own check", [&] { desktop.errorMessage(&parent, "坏了"); }, QMessageBox::Critical, "Error", "坏了"},
        {"main: standard", [&] { desktop.applicationError(&parent, "Stream read error"); }, QMessageBox::Critical,
         "Lumigrab", "Stream read error."},
        {"batch: own check", [&] { notices->errorBox(&parent, "请先选择需要转换的Flash文件！"); },
         QMessageBox::Critical, "Error", "请先选择需要转换的Flash文件！"},
        {"batch: standard", [&] { notices->applicationErrorBox(&parent, "OLE error 80040154."); },
         QMessageBox::Critical, "Lumigrab", "OLE error 80040154."},
        {"batch: done", [&] { notices->informationBox(&parent, "所有Flash文件转换已完成！"); },
         QMessageBox::Information, "Lumigrab", "所有Flash文件转换已完成！"},
    };
    for (const Case& c : cases) {
        const SeenBox seen = closeBox(c.open);
        EXPECT_EQ(seen.icon, c.icon) << c.what;
        EXPECT_EQ(seen.caption, c.caption) << c.what;
        EXPECT_EQ(seen.text, c.text) << c.what;
        // Every box offers an OK button and no other.
        EXPECT_EQ(seen.buttons, QMessageBox::Ok) << c.what;
    }
}

TEST(Windows, ErrorBoxOfAWindowAtTheScreensCornerOpensWhollyOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    // The small parent sits in the bottom right corner of the available area, so a box simply
    // centred on it would extend past the screen.
    parent.setGeometry(screen.right() - 60, screen.bottom() - 40, 50, 30);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QStringList words;
    // Forty words make the text long enough to widen the box far beyond the 50 x 30 parent.
    for (int i = 0; i < 40; ++i)
        words << QString("part%1").arg(i);
    const QString longText =
        QString("Cannot open file \"/home/me/%1.swf\". No such file or directory").arg(words.join(' '));
    const SeenBox seen = closeBox([&] {
        lumigrab::showMessageBox(&parent, QMessageBox::Critical, lumigrab::errorBoxCaption(), longText);
    });
    EXPECT_EQ(seen.text, longText);
    EXPECT_TRUE(seen.onScreen);
}

TEST(Windows, EnglishTranslationReplacesTheTextsOfEveryWindow)
{
    // The built-in texts are Chinese, so for Chinese there is no translator.
    EXPECT_EQ(programTranslator(lumigrab::movieinfo::Language::Chinese), nullptr);
    const std::unique_ptr<QTranslator> english = programTranslator(lumigrab::movieinfo::Language::English);
    ASSERT_NE(english, nullptr);
    // Installed before Program is built, so the windows show English texts from their creation on.
    QCoreApplication::installTranslator(english.get());
    {
        RecordingDesktop desktop;
        const Program program(desktop);
        const TMainForm& form = program.MainForm();
        EXPECT_EQ(form.Button1->text(), "&Convert...");
        EXPECT_EQ(form.CheckBox1->text(), "Show properties");
        EXPECT_EQ(form.accessibleDescription(), "Turns frames of Flash movies into pictures");
        EXPECT_EQ(program.AboutForm().windowTitle(), "About Lumigrab");
        EXPECT_EQ(program.OpenDirectoryDialogForm().Button2->text(), "&Cancel");
        EXPECT_EQ(program.BatchConvertForm().windowTitle(), "Batch conversion");
        EXPECT_EQ(program.BatchConvertForm().Button1->text(), "&Start");
    }
    // Removed once the windows of the block are gone, so later tests see the Chinese texts again.
    QCoreApplication::removeTranslator(english.get());
}

}  // namespace
