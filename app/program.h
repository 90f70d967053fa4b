// The program's four windows, created once in this order: the main window, the About box,
// the output folder chooser and the batch window. Only the main window is shown at start;
// the others are shown on demand and only hidden when closed. Closing the main window ends
// the program.
#pragma once

#include "movieinfo/memo_language.h"

#include <QString>

#include <memory>

class Desktop;
class QSettings;
class TAboutForm;
class TBatchConvertForm;
class TMainForm;
class TOpenDirectoryDialogForm;

// What the program is, in its own words.
QString programDescription();

class Program {
public:
    // With `settings`, the main window starts in the folders of the last run and keeps them
    // there; `language` is that of the memo lines (the windows' texts follow the translator
    // installed in the application).
    explicit Program(Desktop& desktop, QSettings* settings = nullptr,
                     lumigrab::movieinfo::Language language = lumigrab::movieinfo::Language::Chinese);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TMainForm& MainForm() const { return *mainForm_; }
    TAboutForm& AboutForm() const { return *aboutForm_; }
    TOpenDirectoryDialogForm& OpenDirectoryDialogForm() const { return *openDirectoryDialogForm_; }
    TBatchConvertForm& BatchConvertForm() const { return *batchConvertForm_; }

private:
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TAboutForm> aboutForm_;
    std::unique_ptr<TOpenDirectoryDialogForm> openDirectoryDialogForm_;
    std::unique_ptr<TBatchConvertForm> batchConvertForm_;
};
