#include "about_form.h"

#include "form_font.h"
#include "pictures.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

const QSize kClientSize(257, 194);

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
    setWindowTitle(QStringLiteral("关于 Lumigrab"));
    setWindowIcon(programIcon());
    setFont(formFont());
    setFixedSize(kClientSize);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(8, 8, 241, 177);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(15, 15, 32, 32);
    ProgramIcon->setPixmap(programIcon().pixmap(32, 32));

    ProductName = boldCentredLabel(QStringLiteral("Lumigrab 1.0"), Panel1);
    ProductName->setGeometry(55, 15, 171, 16);
    Version = boldCentredLabel(QStringLiteral("Lumigrab 开发组"), Panel1);
    Version->setGeometry(55, 35, 171, 16);
    Copyright = new QLabel(QStringLiteral("Copyright © 2026\nLumigrab 开发组\n"
                                          "lumigrab@example.org\n以 GPL-3.0 或更高版本发布"),
                           Panel1);
    Copyright->setGeometry(55, 60, 151, 69);
    Copyright->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("确定"), this);
    OKButton->setGeometry((kClientSize.width() - 50) / 2, 150, 50, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutForm::OKButtonClick);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(kClientSize.width() / 2, kClientSize.height() / 2));
}

void TAboutForm::OKButtonClick()
{
    close();
}
