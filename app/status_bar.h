// A status bar of fixed-width text panels, without a size grip.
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

private:
    QList<QLabel*> panels_;
};
