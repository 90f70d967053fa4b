#include "status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

TStatusBar::TStatusBar(const QList<int>& panelWidths, QWidget* parent) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    for (const int width : panelWidths) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        if (width > 0)
            panel->setFixedWidth(width - 2);
        layout->addWidget(panel, width > 0 ? 0 : 1);
        panels_.append(panel);
    }
    layout->addStretch(0);
}

QString TStatusBar::panelText(int index) const
{
    return panels_.at(index)->text();
}

void TStatusBar::setPanelText(int index, const QString& text)
{
    panels_.at(index)->setText(text);
}
