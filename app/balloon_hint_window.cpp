/*
 * Draws and times one balloon tooltip for an edit field. The constructor makes a frameless tooltip
 * window owned by the field, sizes it, and installs itself as an event filter on that field.
 * Entering or moving over the field restarts a single-shot wake-up timer. Its timeout, popUp,
 * places, masks and shows the balloon, then starts a second timer that hides it again. Leaving the
 * field, pressing on it or hiding it stops both timers and hides the balloon. titleRect, bodyRect
 * and sizeHint share one layout, so the window size and what paintEvent draws always agree.
 */
#include "balloon_hint_window.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

constexpr int kMargin = 8;
constexpr int kIconSize = 16;
constexpr int kGap = 4;
// The top kTailHeight pixels are a band reserved for the tail. All content starts below that band,
// plus kMargin.
constexpr int kTailHeight = 12;
constexpr int kTailHalfWidth = 9;
constexpr qreal kRadius = 6.0;

// The display time of the desktop's own tooltips: ten seconds, longer for long texts.
int displayTimeFor(const QString& text)
{
    // Example: any text of up to 100 characters shows for 10 s. A 150-character text gives 10000 +
    // 40 × 50 = 12000 ms.
    return 10000 + 40 * std::max<int>(0, static_cast<int>(text.size()) - 100);
}

// The rounded body with its tail pointing up at the field; `inset` keeps a pen inside the window.
QPainterPath balloonOutline(const QSize& size, qreal inset)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(inset, kTailHeight + inset, size.width() - 2 * inset,
                               size.height() - kTailHeight - 2 * inset),
                        kRadius, kRadius);
    const qreal middle = size.width() / 2.0;
    QPolygonF tail;
    // The tail's base sits at kTailHeight + 1, one pixel below the body's top edge, so the union
    // joins the two shapes without a seam. Its apex touches the window's top edge at the given
    // inset.
    tail << QPointF(middle - kTailHalfWidth, kTailHeight + 1.0) << QPointF(middle, inset)
         << QPointF(middle + kTailHalfWidth, kTailHeight + 1.0);
    QPainterPath tailPath;
    tailPath.addPolygon(tail);
    return body.united(tailPath);
}

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

}  // namespace

BalloonHintWindow::BalloonHintWindow(QWidget* field, Icon icon, const QString& title,
                                     const QString& text, const QColor& background,
                                     const QColor& textColor)
    : QWidget(field, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      field_(field),
      icon_(icon),
      title_(title),
      text_(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))),
      background_(background),
      textColor_(textColor)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    wakeUp_.setSingleShot(true);
    // The wait before showing comes from the style's tooltip hint, so the balloon appears after
    // the same delay as ordinary tooltips.
    wakeUp_.setInterval(style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    fallAsleep_.setSingleShot(true);
    fallAsleep_.setInterval(displayTimeFor(text_));
    connect(&wakeUp_, &QTimer::timeout, this, &BalloonHintWindow::popUp);
    connect(&fallAsleep_, &QTimer::timeout, this, &QWidget::hide);

    resize(sizeHint());
    // Hover is enabled so that the field delivers HoverEnter and HoverMove events. The filter uses
    // these to restart the wait on every movement.
    field_->setAttribute(Qt::WA_Hover);
    field_->installEventFilter(this);
    // The pointer may already rest on the field that was just clicked.
    if (field_->underMouse())
        wakeUp_.start();
}

BalloonHintWindow::Icon BalloonHintWindow::iconFromValue(int value)
{
    // A C++ remainder keeps the dividend's sign. So 5 gives 1 (Information), while -1 or -3 give
    // negative remainders and fall through to None.
    switch (value % 4) {
    case 1: return Icon::Information;
    case 2: return Icon::Warning;
    case 3: return Icon::Error;
    default: return Icon::None;
    }
}

QColor BalloonHintWindow::colorFromWindowsValue(quint32 value)
{
    // The low byte is red, the next byte green and the third blue. For example, 65535 = 0x0000FFFF
    // gives (255, 255, 0), which is yellow.
    return QColor(static_cast<int>(value & 0xffu), static_cast<int>((value >> 8) & 0xffu),
                  static_cast<int>((value >> 16) & 0xffu));
}

QRect BalloonHintWindow::titleRect() const
{
    const QFontMetrics metrics(boldOf(font()));
    const int iconWidth = icon_ == Icon::None ? 0 : kIconSize + kGap;
    const int height = std::max(metrics.height(), icon_ == Icon::None ? 0 : kIconSize);
    // With neither a title nor an icon, the title area has zero width and height. bodyRect then
    // starts the text at the title's top instead of leaving a gap.
    const int width = title_.isEmpty() && icon_ == Icon::None
                          ? 0
                          : iconWidth + metrics.horizontalAdvance(title_);
    return QRect(kMargin, kTailHeight + kMargin, width, title_.isEmpty() && icon_ == Icon::None ? 0 : height);
}

QRect BalloonHintWindow::bodyRect() const
{
    const QRect title = titleRect();
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, text_);
    // Example: with an icon and a 16-pixel title line, the title spans y 20 to 35. The text then
    // starts at 35 + 1 + 4 = 40.
    const int top = title.height() > 0 ? title.bottom() + 1 + kGap : title.top();
    return QRect(kMargin, top, text.width(), text.height());
}

QSize BalloonHintWindow::sizeHint() const
{
    const QRect title = titleRect();
    const QRect body = bodyRect();
    // The 34-pixel floor (twice the tail's half-width plus twice the margin) keeps the window at
    // least 50 pixels wide once both margins are added.
    const int width = std::max({title.width(), body.width(), 2 * kTailHalfWidth + 2 * kMargin});
    return QSize(width + 2 * kMargin, body.bottom() + 1 + kMargin);
}

bool BalloonHintWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            rest();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            wakeUp_.stop();
            fallAsleep_.stop();
            hide();
            break;
        default:
            break;
        }
    }
    // The filter never consumes an event, so the field still handles every event it watches.
    return QWidget::eventFilter(watched, event);
}

// While the balloon is visible, movement does not restart anything. The balloon stays up until its
// display timer expires or a leave, press or hide closes it.
void BalloonHintWindow::rest()
{
    // Every move restarts the wait: the balloon wakes when the pointer has rested.
    if (!isVisible())
        wakeUp_.start();
}

void BalloonHintWindow::popUp()
{
    const QSize size = sizeHint();
    resize(size);
    // The anchor is the bottom centre of the field in global coordinates, because the balloon is a
    // top-level tooltip window placed on screen.
    const QPoint anchor = field_->mapToGlobal(QPoint(field_->width() / 2, field_->height()));
    move(anchor.x() - size.width() / 2, anchor.y());

    // The mask uses the outline with no inset. This clips the window to the balloon shape, so the
    // corners and the area beside the tail are neither drawn nor clickable.
    setMask(QRegion(balloonOutline(size, 0.0).toFillPolygon().toPolygon()));

    show();
    raise();
    // The display time restarts on each pop-up, so every showing lasts the full period.
    fallAsleep_.start();
}

void BalloonHintWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // An inset of 0.5 puts the one-pixel pen on pixel centres, so the antialiased outline stays
    // within the mask cut from the uninset shape.
    const QPainterPath outline = balloonOutline(size(), 0.5);
    painter.fillPath(outline, background_);
    painter.setPen(QPen(textColor_, 1.0));
    painter.drawPath(outline);

    const QRect title = titleRect();
    int textLeft = title.left();
    if (icon_ != Icon::None) {
        // Any icon other than Information or Warning gets the critical pixmap. A None icon never
        // reaches this point.
        const QStyle::StandardPixmap which = icon_ == Icon::Information ? QStyle::SP_MessageBoxInformation
                                             : icon_ == Icon::Warning   ? QStyle::SP_MessageBoxWarning
                                                                        : QStyle::SP_MessageBoxCritical;
        style()->standardIcon(which).paint(&painter, QRect(title.left(), title.top(), kIconSize, kIconSize));
        textLeft += kIconSize + kGap;
    }
    painter.setPen(textColor_);
    painter.setFont(boldOf(font()));
    painter.drawText(QRect(textLeft, title.top(), title.right() - textLeft + 1, title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(font());
    painter.drawText(bodyRect(), Qt::AlignLeft, text_);
}
