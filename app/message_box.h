// The program's modal message boxes, shared by the main window and the batch window: one OK
// button, and always wholly on the screen, however near its edge the window that opens them.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace lumigrab {

// The caption of the boxes that the program's own checks show (error icon).
QString errorBoxCaption();
// The caption of the application's standard error box (stop icon) and its other boxes.
QString applicationCaption();

// A box that moves itself inside the available area of its screen when it is shown.
class OnScreenMessageBox : public QMessageBox {
    Q_OBJECT
public:
    OnScreenMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows a modal box with one OK button and waits until it is closed.
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);

}  // namespace lumigrab
