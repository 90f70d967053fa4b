/*
 * Builds the main window by hand at fixed pixel positions and wires its controls. The drive box,
 * folder list, file list and filter box are chained so that a folder change reaches the file list,
 * and file clicks drive the movie-info memo and the preview. Every handler runs through guarded,
 * which turns a std::exception into the application's standard error box rather than letting it
 * leave the event loop. The companion windows come later through attachWindows, and
 * rememberFolders restores the last folders from the settings and then keeps storing them.
 */
#include "main_form.h"

#include "about_form.h"
#include "balloon_hint.h"
#include "batch_convert_form.h"
#include "desktop.h"
#include "directory_list_box.h"
#include "drive_combo_box.h"
#include "edit.h"
#include "file_list_box.h"
#include "filter_combo_box.h"
#include "form_font.h"
#include "movieinfo/memo_language.h"
#include "movieinfo/movie_info.h"
#include "open_directory_dialog_form.h"
#include "pictures.h"
#include "clock_text.h"
#include "shockwave_flash.h"
#include "status_bar.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>

#include <exception>

namespace {

// Client area: the panel is sized to it at first, and the window is centred using it.
const QSize kClientSize(442, 507);
const QString kFolderKey = QStringLiteral("folder");
const QString kImageFolderKey = QStringLiteral("imageFolder");

// Companion windows open modeless and come to the front; a window not attached yet is ignored.
void showModeless(QWidget* window)
{
    if (window == nullptr)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

TMainForm::TMainForm(Desktop& desktop, lumigrab::movieinfo::Decompressor decompress, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      desktop_(desktop),
      decompress_(std::move(decompress))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Lumigrab"));
    setWindowIcon(programIcon());
    setFont(formFont());
    resize(kClientSize);
    createControls();
    arrangeTabOrder();
    connectHandlers();

    // The chain starts where the program was started.
    FileListBox1->setMask(QStringLiteral("*.swf"));
    // With the file list attached first, setDirectory passes the start folder down. The mask set
    // just above makes that first listing use *.swf rather than the default *.*.
    DirectoryListBox1->setFileList(FileListBox1);
    DirectoryListBox1->setDirectory(QDir::currentPath());
    // The drive box attaches after the folder is set, so it selects the start folder's volume at
    // once and records the folder for it.
    DriveComboBox1->setDirList(DirectoryListBox1);
    FilterComboBox1->setFileList(FileListBox1);

    // Centres the window on its screen's available area, when it has a screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(kClientSize.width() / 2, kClientSize.height() / 2));
    // The status bar texts are first set at the first tick, one second after start.
    Timer1->start();
}

void TMainForm::attachWindows(TAboutForm* about, TOpenDirectoryDialogForm* chooser, TBatchConvertForm* batch)
{
    aboutForm_ = about;
    chooserForm_ = chooser;
    batchForm_ = batch;
}

void TMainForm::createControls()
{
    Panel1 = new QFrame(this);
    Panel1->setGeometry(QRect(QPoint(0, 0), kClientSize));

    DriveComboBox1 = new TDriveComboBox(Panel1);
    DriveComboBox1->setGeometry(5, 5, 145, 18);
    DirectoryListBox1 = new TDirectoryListBox(Panel1);
    DirectoryListBox1->setGeometry(5, 28, 145, 105);
    FileListBox1 = new TFileListBox(Panel1);
    FileListBox1->setGeometry(5, 137, 145, 225);
    FilterComboBox1 = new TFilterComboBox(Panel1);
    FilterComboBox1->setGeometry(5, 367, 145, 20);
    FilterComboBox1->setFilter(tr("Flash 影片 (*.swf)|*.swf"));

    ShockwaveFlash1 = new TShockwaveFlash(Panel1);
    ShockwaveFlash1->move(156, 5);
    Label1 = new QLabel(tr("Flash 影片属性"), Panel1);
    Label1->move(156, 290);
    Label1->adjustSize();
    FlashInfoMemo = new QPlainTextEdit(Panel1);
    FlashInfoMemo->setGeometry(156, 307, 280, 80);
    FlashInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FlashInfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FlashInfoMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Room for the six lines of a compressed movie.
    FlashInfoMemo->document()->setDocumentMargin(1);

    Button1 = new QPushButton(tr("批量转换(&C)"), Panel1);
    Button1->setGeometry(156, 397, 80, 25);
    Button2 = new QPushButton(tr("关于...(&A)"), Panel1);
    Button2->setGeometry(256, 397, 80, 25);
    Button3 = new QPushButton(tr("退出(&X)"), Panel1);
    Button3->setGeometry(356, 397, 80, 25);
    CheckBox1 = new QCheckBox(tr("自动显示影片信息"), Panel1);
    CheckBox1->setGeometry(5, 402, 121, 17);

    GroupBox2 = new QGroupBox(tr("图像保存文件夹"), Panel1);
    GroupBox2->setGeometry(6, 425, 431, 52);
    Edit3 = new TEdit(GroupBox2);
    Edit3->setGeometry(9, 21, 384, 20);
    BitBtn1 = new QPushButton(GroupBox2);
    BitBtn1->setGeometry(399, 18, 25, 25);
    BitBtn1->setIcon(QIcon(folderPicture()));
    BitBtn1->setIconSize(QSize(16, 16));
    BitBtn1->setToolTip(tr("浏览文件夹"));

    // Panel 0 later gets the usage hint and panel 1 the clock, as Timer1Timer sets them.
    StatusBar1 = new TStatusBar({320, 120}, Panel1);
    StatusBar1->setGeometry(1, 484, 440, 22);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    // The controls answer to their names, as findChild and style sheets look them up.
    Panel1->setObjectName(QStringLiteral("Panel1"));
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
    ShockwaveFlash1->setObjectName(QStringLiteral("ShockwaveFlash1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    FlashInfoMemo->setObjectName(QStringLiteral("FlashInfoMemo"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3->setObjectName(QStringLiteral("Button3"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    Edit3->setObjectName(QStringLiteral("Edit3"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
}

void TMainForm::arrangeTabOrder()
{
    // Tab runs from the filter box up through the file list and folder list to the drive box. It
    // then crosses the preview, memo, buttons and check box and ends in the image folder row.
    QWidget* const chain[] = {FilterComboBox1, FileListBox1, DirectoryListBox1, DriveComboBox1,
                                    ShockwaveFlash1, FlashInfoMemo,  Button1,           Button2,
                                    Button3,         CheckBox1,      Edit3,             BitBtn1};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TMainForm::connectHandlers()
{
    connect(FileListBox1, &TFileListBox::Click, this, [this] { guarded(&TMainForm::FileListBox1Click); });
    connect(FileListBox1, &TFileListBox::DblClick, this, [this] { guarded(&TMainForm::FileListBox1DblClick); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(&TMainForm::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded(&TMainForm::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded(&TMainForm::Button3Click); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(&TMainForm::BitBtn1Click); });
    connect(Edit3, &TEdit::Click, this, [this] { guarded(&TMainForm::Edit3Click); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded(&TMainForm::Timer1Timer); });
}

void TMainForm::guarded(void (TMainForm::*handler)())
{
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        // Only std::exception is caught, and what() is read as UTF-8.
        desktop_.applicationError(this, QString::fromUtf8(error.what()));
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    // The panel fills the window; the controls on it keep their places.
    Panel1->resize(size());
    QWidget::resizeEvent(event);
}

void TMainForm::setMemoLanguage(lumigrab::movieinfo::Language language)
{
    memoLanguage_ = language;
}

void TMainForm::rememberFolders(QSettings* settings)
{
    // Without settings, nothing is restored or saved.
    if (settings == nullptr)
        return;
    // A folder that has gone since leaves the lists where the program was started.
    const QString folder = settings->value(kFolderKey).toString();
    if (!folder.isEmpty() && QDir(folder).exists())
        DirectoryListBox1->setDirectory(folder);
    // Both values are restored before their change signals are connected, so restoring them writes
    // nothing back.
    Edit3->setText(settings->value(kImageFolderKey).toString());
    // From here on, every folder move and every edit of the image folder is stored at once.
    connect(DirectoryListBox1, &TDirectoryListBox::directoryChanged, settings,
            [settings](const QString& shown) { settings->setValue(kFolderKey, shown); });
    connect(Edit3, &QLineEdit::textChanged, settings,
            [settings](const QString& text) { settings->setValue(kImageFolderKey, text); });
}

void TMainForm::showMemoLines(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text.append(QString::fromStdString(lumigrab::movieinfo::localizedLine(line, memoLanguage_)));
    FlashInfoMemo->setPlainText(text.join(QLatin1Char('\n')));
}

void TMainForm::FileListBox1Click()
{
    // Empty when the focused row is not selected; the memo is cleared either way.
    const QString path = FileListBox1->fileName();
    FlashInfoMemo->clear();
    // With the check box off, the movie goes to the preview without being read first.
    if (CheckBox1->isChecked()) {
        const auto result = lumigrab::movieinfo::readMovieInfo(
            std::filesystem::path(QFile::encodeName(path).toStdString()), decompress_);
        showMemoLines(result.memoLines);
        // When reading says stop, the preview is cleared, the message is shown in the way the
        // result asks for, and the movie is not loaded.
        if (!result.goAhead()) {
            // What cannot be read leaves nothing of the movie before it in the preview.
            ShockwaveFlash1->clear();
            const QString message =
                QString::fromStdString(lumigrab::movieinfo::localizedMessage(result.message, memoLanguage_));
            switch (result.display()) {
            case lumigrab::movieinfo::StopDisplay::ErrorBoxThenBeep:
                desktop_.errorMessage(this, message);
                desktop_.beep();
                break;
            case lumigrab::movieinfo::StopDisplay::StandardErrorBox:
                desktop_.applicationError(this, message);
                break;
            case lumigrab::movieinfo::StopDisplay::None:
                break;
            }
            return;
        }
    }
    ShockwaveFlash1->setMovie(path);
    ShockwaveFlash1->Play();
}

void TMainForm::FileListBox1DblClick()
{
    desktop_.openWithDefaultHandler(FileListBox1->fileName());
}

void TMainForm::Button1Click()
{
    // The batch window is shown first; its list is then refilled with the bare names of the
    // selected files in list order. Without a batch window the method stops here.
    showModeless(batchForm_);
    if (batchForm_ == nullptr)
        return;
    batchForm_->ListBox1->clear();
    for (int i = 0; i < FileListBox1->count(); ++i) {
        const QListWidgetItem* item = FileListBox1->item(i);
        if (item->isSelected())
            batchForm_->ListBox1->addItem(item->text());
    }
}

void TMainForm::Button2Click()
{
    showModeless(aboutForm_);
}

void TMainForm::Button3Click()
{
    close();
}

void TMainForm::BitBtn1Click()
{
    showModeless(chooserForm_);
}

void TMainForm::Edit3Click()
{
    // Each click on the image folder field shows this hint again.
    ShowBalloonHint(Edit3, 1, QStringLiteral("Lumigrab"),
                    tr("图像文件保存完整路径，必须事先已存在\r\n也可单击浏览按钮进行选择"), 65535, 0);
}

void TMainForm::Timer1Timer()
{
    // Both panels are rewritten every second, so the clock follows the system time and locale.
    StatusBar1->setPanelText(0, tr("单击Flash文件预览，双击Flash文件播放。"));
    // clockText drops the time at exact midnight, so for that one tick the panel shows only the
    // date.
    StatusBar1->setPanelText(1, clockText(QDateTime::currentDateTime(), QLocale::system()));
}
