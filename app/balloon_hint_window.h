// One balloon attached to an edit field: a popup of our own drawing that shows centred below
// the field while the pointer rests on it.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

class BalloonHintWindow : public QWidget {
    Q_OBJECT
public:
    enum class Icon { None, Information, Warning, Error };

    // The window becomes a child of `field` (so it goes with it) and watches its pointer events.
    BalloonHintWindow(QWidget* field, Icon icon, const QString& title, const QString& text,
                      const QColor& background, const QColor& textColor);

    QWidget* field() const { return field_; }
    Icon icon() const { return icon_; }
    QString title() const { return title_; }
    QString text() const { return text_; }
    QColor background() const { return background_; }
    QColor textColor() const { return textColor_; }

    // Icon number for a caller's icon value: the remainder of division by 4, with its sign.
    static Icon iconFromValue(int value);
    // A Windows colour value, 0x00BBGGRR.
    static QColor colorFromWindowsValue(quint32 value);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void popUp();
    void rest();
    QRect titleRect() const;
    QRect bodyRect() const;

    QWidget* field_;
    Icon icon_;
    QString title_;
    QString text_;
    QColor background_;
    QColor textColor_;
    QTimer wakeUp_;
    QTimer fallAsleep_;
};
