/*
 * Builds a fixed-size About dialog: a bevelled panel holding the program icon, two bold centred
 * heading labels and a wrapped credit text, with an OK button below it that closes the dialog.
 * Every position is a fixed pixel value within the 257 × 194 client size, and the constructor
 * centres the dialog on its screen's available area.
 */
#include "about_form.h"

#include "form_font.h"
#include "pictures.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

namespace {

const QSize kClientSize(257, 194);

// A frame of two one-pixel bevels: a lowered one outside and a raised one inside it.
class BevelPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Both bevels cover the widget's whole rect. The first call is sunken and draws the outer
    // one-pixel edge; the second is inset one pixel on every side and draws the raised edge just
    // inside it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect outer = rect();
        qDrawShadePanel(&painter, outer, palette(), true, 1);
        qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

QLabel* boldCentredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("关于 Lumigrab"));
    setWindowIcon(programIcon());
    setFont(formFont());
    setFixedSize(kClientSize);

    Panel1 = new BevelPanel(this);
    Panel1->setGeometry(8, 8, 241, 177);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(15, 15, 32, 32);
    ProgramIcon->setPixmap(programIcon().pixmap(32, 32));

    ProductName = boldCentredLabel(QStringLiteral("Lumigrab 1.0"), Panel1);
    ProductName->setGeometry(55, 15, 171, 16);
    Version = boldCentredLabel(tr("Lumigrab 开发组"), Panel1);
    Version->setGeometry(55, 35, 171, 16);
    Copyright = new QLabel(tr("Copyright © 2026\nLumigrab 开发组\n"
                              "lumigrab@example.org\n以 GPL-3.0 或更高版本发布"),
                           Panel1);
    Copyright->setGeometry(55, 60, 151, 69);
    Copyright->setWordWrap(true);

    OKButton = new QPushButton(tr("确定"), this);
    // Centres the 50-pixel button across the client width: (257 - 50) / 2 = 103.
    OKButton->setGeometry((kClientSize.width() - 50) / 2, 150, 50, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutForm::OKButtonClick);

    // When the dialog has a screen, the half size (128, 97) is subtracted from the centre of the
    // available area, so the dialog's centre lands on that centre; without a screen the dialog
    // keeps its default position.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(kClientSize.width() / 2, kClientSize.height() / 2));
}

void TAboutForm::OKButtonClick()
{
    close();
}
