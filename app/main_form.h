// The main window: drive, folder and file lists, the preview, the movie properties memo, the
// output folder field and the buttons that open the other windows.
#pragma once

#include "movieinfo/decompressor.h"
#include "movieinfo/memo_language.h"

#include <QWidget>

#include <functional>

class Desktop;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTimer;
class TAboutForm;
class TBatchConvertForm;
class TDirectoryListBox;
class TDriveComboBox;
class TEdit;
class TFileListBox;
class TFilterComboBox;
class TOpenDirectoryDialogForm;
class TShockwaveFlash;
class TStatusBar;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The file lists start on the process's current directory. `decompress` turns a
    // compressed movie into its uncompressed form for the properties reader.
    TMainForm(Desktop& desktop, lumigrab::movieinfo::Decompressor decompress, QWidget* parent = nullptr);

    // The windows that the buttons show; they are created after this one.
    void attachWindows(TAboutForm* about, TOpenDirectoryDialogForm* chooser, TBatchConvertForm* batch);
    // The language of the memo lines and the reader's messages; Chinese unless set.
    void setMemoLanguage(lumigrab::movieinfo::Language language);
    // Moves the lists to the folder shown when the program last ran and fills the output
    // folder field as it was left, then keeps both in `settings` as they change.
    void rememberFolders(QSettings* settings);

    QFrame* Panel1 = nullptr;
    TDriveComboBox* DriveComboBox1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TFilterComboBox* FilterComboBox1 = nullptr;
    TShockwaveFlash* ShockwaveFlash1 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* FlashInfoMemo = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TEdit* Edit3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    void FileListBox1Click();
    void FileListBox1DblClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void BitBtn1Click();
    void Edit3Click();
    void Timer1Timer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void arrangeTabOrder();
    void connectHandlers();
    // Runs a handler; an error it raises ends it and shows the application's error box.
    void guarded(void (TMainForm::*handler)());
    void showMemoLines(const std::vector<std::string>& lines);

    Desktop& desktop_;
    lumigrab::movieinfo::Decompressor decompress_;
    TAboutForm* aboutForm_ = nullptr;
    TOpenDirectoryDialogForm* chooserForm_ = nullptr;
    TBatchConvertForm* batchForm_ = nullptr;
    lumigrab::movieinfo::Language memoLanguage_ = lumigrab::movieinfo::Language::Chinese;
};
