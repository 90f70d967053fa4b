/*
 * Builds the batch conversion window and runs its conversions. Construction places every control
 * at fixed pixel positions and then connects the handlers for buttons, field clicks, text changes
 * and the slider. The list, status bar and progress bar are re-fitted on every resize. The start
 * button reads and checks the numeric fields, the list and the output folder, then hands the list
 * to convertMovies, which calls back for the folder and for progress. Results go out through the
 * injected notices object. The zoom field and slider mirror each other in tenths, with guards that
 * keep their change signals from looping.
 */
#include "batch_convert_form.h"

#include "app/balloon_hint.h"
#include "batch_error.h"
#include "batch_icon.h"
#include "batch_run.h"
#include "clickable_edit.h"
#include "number_text.h"
#include "radio_group.h"
#include "run_parameters.h"
#include "up_down.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>

#include <algorithm>
#include <exception>
#include <utility>

using lumigrab::batch::BatchError;

namespace {

constexpr int clientWidth = 365;
constexpr int clientHeight = 405;
constexpr int statusBarHeight = 22;

const QString balloonTitle = QStringLiteral("Lumigrab");
// These are Windows colour values for ShowBalloonHint: 65535 is yellow and 0 is black.
constexpr quint32 balloonYellow = 65535;
constexpr quint32 balloonBlack = 0;

// Every numeric field is created as a ClickableEdit; connectHandlers relies on this when it casts
// the fields back. Input methods are turned off so typing goes straight into the field as plain
// characters.
lumigrab::batch::ClickableEdit* numberField(const QString& text, QWidget* parent)
{
    auto* field = new lumigrab::batch::ClickableEdit(text, parent);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhPreferLatin);
    return field;
}

QLabel* label(const QString& caption, int left, int top, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    l->move(left, top);
    l->adjustSize();
    return l;
}

}  // namespace

// This constructor supplies the default wiring: the real renderer connection and desktop message
// boxes. The other constructor lets a caller substitute both.
TBatchConvertForm::TBatchConvertForm(std::function<QString()> outputFolderText, QWidget* parent)
    : TBatchConvertForm(std::move(outputFolderText), lumigrab::batch::connectRenderer,
                        lumigrab::batch::makeDesktopNotices(), parent)
{
}

TBatchConvertForm::TBatchConvertForm(std::function<QString()> outputFolderText,
                                     lumigrab::batch::PictavoFactory pictavoFactory,
                                     std::shared_ptr<lumigrab::batch::UserNotices> notices,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      PictavoObject1(std::make_unique<lumigrab::batch::TPictavoObject>(std::move(pictavoFactory))),
      outputFolderText_(std::move(outputFolderText)), notices_(std::move(notices)),
      decimalSeparator_(QLocale::system().decimalPoint().front())
{
    setWindowTitle(tr("批量转换"));
    setWindowIcon(lumigrab::batch::batchIcon());
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    setFont(font);
    resize(clientWidth, clientHeight);

    // Controls must exist before connectHandlers connects to them.
    createControls();
    connectHandlers();
}

TBatchConvertForm::~TBatchConvertForm() = default;

void TBatchConvertForm::createControls()
{
    Button1 = new QPushButton(tr("开始(&S)"), this);
    Button1->setGeometry(72, 355, 75, 25);
    Button2 = new QPushButton(tr("返回(&E)"), this);
    Button2->setGeometry(232, 355, 75, 25);

    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(0, 0, clientWidth, 173);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);

    RadioGroup1 = new lumigrab::batch::TRadioGroup(
        tr("图像格式"),
        {tr("24bit BMP(体积很大)"), tr("24bit JPG(速度很快)"),
         tr("8bit GIF(速度慢)"), tr("32bit PNG(速度慢)")},
        this);
    RadioGroup1->setGeometry(5, 178, 155, 93);
    // Index 1 selects the second format entry as the default.
    RadioGroup1->setItemIndex(1);

    GroupBox1 = new QGroupBox(tr("Flash 原始尺寸"), this);
    GroupBox1->setGeometry(170, 178, 190, 55);
    Label2 = label(tr("宽度"), 6, 23, GroupBox1);
    Edit2 = numberField(QStringLiteral("595"), GroupBox1);
    Edit2->setGeometry(36, 20, 40, 20);
    Label3 = label(tr("高度"), 111, 23, GroupBox1);
    Edit3 = numberField(QStringLiteral("842"), GroupBox1);
    Edit3->setGeometry(139, 20, 40, 20);

    Label1 = label(tr("帧序号"), 169, 247, this);
    Edit1 = numberField(QStringLiteral("0"), this);
    Edit1->setGeometry(209, 243, 50, 20);
    UpDown1 = new lumigrab::batch::TUpDown(Edit1, 0, 100, 0, this);

    GroupBox2 = new QGroupBox(tr("缩放倍率"), this);
    GroupBox2->setGeometry(5, 275, 355, 74);
    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox2);
    TrackBar1->setGeometry(2, 15, 351, 30);
    // The slider counts the zoom in tenths: the range 1 to 100 means 0.1 to 10. The starting value
    // of 10 matches Edit4's initial "1".
    TrackBar1->setRange(1, 100);
    TrackBar1->setValue(10);
    TrackBar1->setSingleStep(50);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    TrackBar1->setToolTip(tr("0.1～10"));
    Edit4 = numberField(QStringLiteral("1"), GroupBox2);
    Edit4->setGeometry(165, 47, 30, 20);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // Raising keeps the progress bar drawn above the status bar it overlaps.
    ProgressBar1->raise();
    placeEdgeControls();
}

void TBatchConvertForm::placeEdgeControls()
{
    // The list spans the top, the status bar the bottom with the progress bar on its right.
    ListBox1->setGeometry(0, 0, width(), ListBox1->height());
    StatusBar1->setGeometry(0, height() - statusBarHeight, width(), statusBarHeight);
    // Example: at the default 365 × 405 size, the bar sits at x 216, y 387, is 148 × 16, and stops
    // one pixel short of the right edge.
    ProgressBar1->setGeometry(width() - 149, height() - statusBarHeight + 4, 148, 16);
}

void TBatchConvertForm::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, &TBatchConvertForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TBatchConvertForm::Button2Click);
    connect(Edit4, &QLineEdit::textChanged, this, &TBatchConvertForm::Edit4Change);
    connect(TrackBar1, &QSlider::valueChanged, this, &TBatchConvertForm::TrackBar1Change);
    // A key, click or drag that leaves the position where it was changes no value, yet it
    // still sets the text to the position's tenth.
    connect(TrackBar1, &QSlider::actionTriggered, this, [this] {
        if (TrackBar1->sliderPosition() == TrackBar1->value())
            TrackBar1Change();
    });
    // Letting go of the thumb is a scroll notice too, also when it was not moved.
    connect(TrackBar1, &QSlider::sliderReleased, this, &TBatchConvertForm::TrackBar1Change);
    const std::pair<QLineEdit*, void (TBatchConvertForm::*)()> clicks[] = {
        {Edit1, &TBatchConvertForm::Edit1Click},
        {Edit2, &TBatchConvertForm::Edit2Click},
        {Edit3, &TBatchConvertForm::Edit3Click},
        {Edit4, &TBatchConvertForm::Edit4Click},
    };
    for (const auto& [field, handler] : clicks) {
        // This cast is valid only because numberField created each of these fields as a
        // ClickableEdit.
        connect(static_cast<lumigrab::batch::ClickableEdit*>(field),
                &lumigrab::batch::ClickableEdit::clicked, this, handler);
    }
}

void TBatchConvertForm::showEvent(QShowEvent* event)
{
    // The window is centred on the primary screen on its first showing only; later showings keep
    // wherever it was left.
    if (!placed_) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        placed_ = true;
    }
    QWidget::showEvent(event);
}

void TBatchConvertForm::resizeEvent(QResizeEvent* event)
{
    placeEdgeControls();
    QWidget::resizeEvent(event);
}

void TBatchConvertForm::showStatus(const QString& text)
{
    StatusBar1->showMessage(text);
    // The status bar is repainted at once, because a run blocks the event loop until it ends.
    StatusBar1->repaint();
}

void TBatchConvertForm::Button1Click()
{
    // Any exception thrown by the run, including a field that cannot be read, ends the run and is
    // shown in an application error box. The status bar keeps its last message.
    try {
        runConversion();
    } catch (const BatchError& e) {
        notices_->applicationErrorBox(this, lumigrab::batch::errorBoxText(e.text()));
    } catch (const std::exception& e) {
        notices_->applicationErrorBox(this, lumigrab::batch::errorBoxText(QString::fromUtf8(e.what())));
    }
}

void TBatchConvertForm::runConversion()
{
    // The fields are read first, so an unreadable number stops the run before the list or the
    // folder is checked.
    const lumigrab::batch::RunParameters parameters = lumigrab::batch::readRunParameters(
        {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(), RadioGroup1->itemIndex()},
        decimalSeparator_);

    const int count = ListBox1->count();
    if (count == 0) {
        showStatus(tr("没有选择Flash文件！"));
        notices_->errorBox(this, tr("请先选择需要转换的Flash文件！"));
        notices_->beep();
        return;
    }
    // Without a folder the images would land in the file system's root.
    if (outputFolderText_().trimmed().isEmpty()) {
        showStatus(tr("没有选择图像保存文件夹！"));
        notices_->errorBox(this, tr("请先选择图像保存文件夹！"));
        notices_->beep();
        return;
    }
    showStatus(tr("选择了%1个Flash文件，正在转换...").arg(count));

    QStringList movies;
    for (int i = 0; i < count; ++i)
        movies << ListBox1->item(i)->text();
    // This call blocks until every movie has been processed. outputFolderText_ is passed along so
    // the folder field is read again for each movie.
    const std::vector<lumigrab::batch::MovieFailure> failures = lumigrab::batch::convertMovies(
        *PictavoObject1, parameters, movies,
        {outputFolderText_, [this](int position) {
             // The run keeps the event loop waiting, so the bar is painted here and now.
             ProgressBar1->setValue(position);
             ProgressBar1->repaint();
         }});

    if (failures.empty()) {
        showStatus(tr("转换已完成"));
        notices_->informationBox(this, tr("所有Flash文件转换已完成！"));
        return;
    }
    // Each failure adds one line to the warning, giving the movie and its reason.
    showStatus(tr("转换已完成，%1个Flash文件转换失败").arg(failures.size()));
    QString text = tr("以下%1个Flash文件转换失败：").arg(failures.size());
    for (const lumigrab::batch::MovieFailure& f : failures)
        text += tr("\n%1：%2").arg(f.movie, f.reason);
    notices_->warningBox(this, text);
}

void TBatchConvertForm::Button2Click()
{
    // The list is cleared before closing, so the window holds no movies when it is next shown.
    ListBox1->clear();
    close();
}

void TBatchConvertForm::Edit1Click()
{
    // Each click attaches one more balloon to the field, all with the information icon and
    // yellow-on-black colours.
    ShowBalloonHint(Edit1, 1, balloonTitle,
                    tr("帧序数，从0开始计。\r\n可从Flash文件属性获取总帧数。"),
                    balloonYellow, balloonBlack);
}

void TBatchConvertForm::Edit2Click()
{
    ShowBalloonHint(Edit2, 1, balloonTitle, tr("帧的宽度，像素。\r\n可从Flash文件属性获取"),
                    balloonYellow, balloonBlack);
}

void TBatchConvertForm::Edit3Click()
{
    ShowBalloonHint(Edit3, 1, balloonTitle, tr("帧的高度，像素。\r\n可从Flash文件属性获取"),
                    balloonYellow, balloonBlack);
}

void TBatchConvertForm::Edit4Click()
{
    ShowBalloonHint(Edit4, 1, balloonTitle,
                    tr("帧转换为图片缩放倍数，0.1～10。\r\n"
                       "受软件限制，图像宽高尺寸不得超过约8000像素！\r\n"
                       "可参考A4幅面300DPI尺寸2480×3508pix。"),
                    balloonYellow, balloonBlack);
}

void TBatchConvertForm::Edit4Change()
{
    try {
        const double zoom = lumigrab::batch::StrToFloat(Edit4->text(), decimalSeparator_);
        // Examples: "2.35" gives 23.5, which rounds half to even to 24. "0.04" gives 0.4, which is
        // clamped to 1. "50" gives 500, which is clamped to 100.
        const double tenths = std::clamp(zoom * 10.0, double(TrackBar1->minimum()),
                                         double(TrackBar1->maximum()));
        // Only a moved position reaches TrackBar1Change.
        TrackBar1->setValue(static_cast<int>(lumigrab::batch::RoundHalfEven(tenths)));
    } catch (const BatchError& e) {
        // If StrToFloat throws for text it cannot read, the slider stays where it was and the
        // error box shows the message.
        notices_->applicationErrorBox(this, lumigrab::batch::errorBoxText(e.text()));
    }
}

void TBatchConvertForm::TrackBar1Change()
{
    const QString text = lumigrab::batch::FloatToStr(TrackBar1->value() * 0.1, decimalSeparator_);
    // This comparison ends the loop between the two handlers. setText emits textChanged, which
    // runs Edit4Change; that handler sets the slider to the value it already has, so no further
    // signal follows. Typing "2.35" therefore moves the slider to 24 and rewrites the text as 2.4.
    if (Edit4->text() != text)
        Edit4->setText(text);
}
