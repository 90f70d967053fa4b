/*
 * Lays out a row of sunken label panels from the widths given, placing them again whenever a text
 * changes or the bar resizes.
 */
#include "status_bar.h"

#include <QLabel>

#include <algorithm>

namespace {

constexpr int kTopMargin = 2;
constexpr int kSpacing = 2;

}  // namespace

TStatusBar::TStatusBar(const QList<int>& panelWidths, QWidget* parent) : QFrame(parent), widths_(panelWidths)
{
    for (int i = 0; i < widths_.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        panels_.append(panel);
    }
    placePanels();
}

QString TStatusBar::panelText(int index) const
{
    return panels_.at(index)->text();
}

void TStatusBar::setPanelText(int index, const QString& text)
{
    panels_.at(index)->setText(text);
    placePanels();
}

QRect TStatusBar::panelGeometry(int index) const
{
    return panels_.at(index)->geometry();
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placePanels();
}

void TStatusBar::placePanels()
{
    // Each panel's width less the gap to the next, or what its text needs when that is more.
    QList<int> widths;
    int total = 0;
    int stretch = -1;
    for (int i = 0; i < panels_.size(); ++i) {
        // A given width includes the 2-pixel gap to the next panel; a width of 0 or less gives no
        // room of its own.
        const int given = widths_.at(i) > 0 ? widths_.at(i) - kSpacing : 0;
        // Only the first such panel takes the rest of the bar.
        if (widths_.at(i) <= 0 && stretch < 0)
            stretch = i;
        // An empty panel asks for nothing, so it keeps its given width.
        const int needed = panels_.at(i)->text().isEmpty() ? 0 : panels_.at(i)->sizeHint().width();
        widths.append(std::max(given, needed));
        total += widths.back() + kSpacing;
    }
    if (stretch >= 0) {
        // Example: widths {0, 100} on a 300-pixel bar with no texts give 0 and 98, total 102, so
        // the first panel gets 198 and the second starts at 200.
        widths[stretch] += std::max(0, width() - total);
    } else if (total > width() && !widths.isEmpty()) {
        // Without a stretching panel, an overflow is taken from the first panel, which shrinks to
        // 0 at the least.
        widths[0] = std::max(0, widths[0] - (total - width()));
    }
    int left = 0;
    for (int i = 0; i < panels_.size(); ++i) {
        panels_.at(i)->setGeometry(left, kTopMargin, widths.at(i), height() - kTopMargin);
        left += widths.at(i) + kSpacing;
    }
}
