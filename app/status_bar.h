// A status bar of text panels, without a size grip. Each panel has its given width; a panel
// whose text needs more grows, and the first panel gives up the room, so no text is cut.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;

class TStatusBar : public QFrame {
    Q_OBJECT
public:
    // One panel per width; a width of 0 lets the panel take the rest of the bar.
    TStatusBar(const QList<int>& panelWidths, QWidget* parent = nullptr);

    int panelCount() const { return static_cast<int>(panels_.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    // The panel's place inside the bar.
    QRect panelGeometry(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanels();

    QList<int> widths_;
    QList<QLabel*> panels_;
};
