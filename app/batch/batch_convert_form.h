// The batch window: renders one chosen frame of every listed movie to an image file through
// the frame renderer component, at a chosen size, zoom and format.
#pragma once

#include "pictavo_wrapper.h"
#include "user_notices.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;

namespace lumigrab::batch {
class TRadioGroup;
class TUpDown;
}  // namespace lumigrab::batch

class TBatchConvertForm : public QWidget {
    Q_OBJECT

public:
    // `outputFolderText` gives the current text of the main window's output folder field; a run
    // reads it once for every movie.
    explicit TBatchConvertForm(std::function<QString()> outputFolderText, QWidget* parent = nullptr);
    // The same window with its renderer component and its message boxes supplied by the caller.
    TBatchConvertForm(std::function<QString()> outputFolderText,
                      lumigrab::batch::PictavoFactory pictavoFactory,
                      std::shared_ptr<lumigrab::batch::UserNotices> notices,
                      QWidget* parent = nullptr);
    ~TBatchConvertForm() override;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QListWidget* ListBox1 = nullptr;
    std::unique_ptr<lumigrab::batch::TPictavoObject> PictavoObject1;
    lumigrab::batch::TRadioGroup* RadioGroup1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    lumigrab::batch::TUpDown* UpDown1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QSlider* TrackBar1 = nullptr;

    void Button1Click();
    void Button2Click();
    void Edit1Click();
    void Edit2Click();
    void Edit3Click();
    void Edit4Click();
    void Edit4Change();
    void TrackBar1Change();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    void placeEdgeControls();
    void runConversion();
    void showStatus(const QString& text);

    std::function<QString()> outputFolderText_;
    std::shared_ptr<lumigrab::batch::UserNotices> notices_;
    QChar decimalSeparator_;
    bool placed_ = false;
};
