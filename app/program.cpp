/*
 * Creates the program's four windows and ties them together: the folder chooser is given the main
 * window's Edit3 field, and the batch window reads that field's text each time it asks. The main
 * window then gets the other three windows, its accessible description, the memo language and the
 * settings for its folders.
 */
#include "program.h"

#include "about_form.h"
#include "batch_convert_form.h"
#include "edit.h"
#include "main_form.h"
#include "movieinfo/movie_info.h"
#include "open_directory_dialog_form.h"

#include <QCoreApplication>

QString programDescription()
{
    return QCoreApplication::translate("Program", "Flash影片帧转换为图片程序");
}

// Members start in declaration order, so mainForm_ exists before the later initialisers read its
// Edit3.
Program::Program(Desktop& desktop, QSettings* settings, lumigrab::movieinfo::Language language)
    : mainForm_(std::make_unique<TMainForm>(desktop, lumigrab::movieinfo::changeFormInPlace())),
      aboutForm_(std::make_unique<TAboutForm>()),
      openDirectoryDialogForm_(std::make_unique<TOpenDirectoryDialogForm>(mainForm_->Edit3)),
      batchConvertForm_(std::make_unique<TBatchConvertForm>(
          [edit = mainForm_->Edit3] { return edit->text(); }))
{
    // Only the main window keeps the program alive; the others go with it.
    aboutForm_->setAttribute(Qt::WA_QuitOnClose, false);
    openDirectoryDialogForm_->setAttribute(Qt::WA_QuitOnClose, false);
    batchConvertForm_->setAttribute(Qt::WA_QuitOnClose, false);
    mainForm_->attachWindows(aboutForm_.get(), openDirectoryDialogForm_.get(), batchConvertForm_.get());
    mainForm_->setAccessibleDescription(programDescription());
    mainForm_->setMemoLanguage(language);
    mainForm_->rememberFolders(settings);
}

Program::~Program() = default;
