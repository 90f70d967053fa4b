/*
 * Exercises Program, which builds the main window and the about, folder chooser and batch windows
 * around one Desktop and, optionally, a QSettings object. The tests check that only the main
 * window is shown at the start. They check that the other windows keep their widgets and contents
 * when hidden and shown again, and that the folder and the image folder persist through the
 * settings file across separate Program instances. The last test checks that the exit button of
 * the main window ends the event loop even while other windows are open.
 */
#include "program.h"

#include "about_form.h"
#include "batch_convert_form.h"
#include "directory_list_box.h"
#include "edit.h"
#include "file_list_box.h"
#include "main_form.h"
#include "movie_fixtures.h"
#include "open_directory_dialog_form.h"
#include "recording_desktop.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(Program, ShowsOnlyTheMainWindowAndTheOthersHideWithoutLosingState)
{
    RecordingDesktop desktop;
    const Program program(desktop);
    TMainForm& main = program.MainForm();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_FALSE(program.AboutForm().isVisible());
    EXPECT_FALSE(program.OpenDirectoryDialogForm().isVisible());
    EXPECT_FALSE(program.BatchConvertForm().isVisible());

    main.Button2Click();
    EXPECT_TRUE(program.AboutForm().isVisible());
    program.AboutForm().OKButtonClick();
    EXPECT_FALSE(program.AboutForm().isVisible());

    main.BitBtn1Click();
    EXPECT_TRUE(program.OpenDirectoryDialogForm().isVisible());
    program.OpenDirectoryDialogForm().close();
    EXPECT_FALSE(program.OpenDirectoryDialogForm().isVisible());

    // The batch window is opened, edited, closed and opened again; the typed "7" is still there,
    // so closing hides the same widget rather than rebuilding it.
    main.Button1Click();
    program.BatchConvertForm().Edit1->setText("7");
    program.BatchConvertForm().close();
    main.Button1Click();
    EXPECT_TRUE(program.BatchConvertForm().isVisible());
    EXPECT_EQ(program.BatchConvertForm().Edit1->text(), "7");

    // The about window lacks WA_QuitOnClose, so closing it does not end the run; the main window
    // keeps the attribute.
    EXPECT_FALSE(program.AboutForm().testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(main.testAttribute(Qt::WA_QuitOnClose));
}

TEST(Program, RemembersTheFolderAndTheImageFolderBetweenRuns)
{
    const lumigrab::testing::TempDir dir;
    const QString start = fixtures::qPath(dir.path());
    const QString movies = fixtures::qPath(dir / "movies");
    QDir().mkpath(movies);
    const QString scratch = fixtures::qPath(dir / "settings.ini");
    const QString before = QDir::currentPath();
    QDir::setCurrent(start);
    RecordingDesktop desktop;
    // Each call builds a fresh Program on a new QSettings over the same ini file, so later runs
    // see only what earlier runs left in that file.
    const auto run = [&](const std::function<void(TMainForm&)>& use) {
        QSettings settings(scratch, QSettings::IniFormat);
        const Program program(desktop, &settings);
        use(program.MainForm());
    };

    run([&](TMainForm& main) {
        EXPECT_EQ(main.FileListBox1->directory(), start);
        EXPECT_EQ(main.Edit3->text(), "");
        main.DirectoryListBox1->setDirectory(movies);
        main.Edit3->setText("/srv/images");
    });
    run([&](TMainForm& main) {
        // The folder restored from the settings is also shown by the file list.
        EXPECT_EQ(main.FileListBox1->directory(), movies);
        // Restoring the folder also makes it the process's working directory.
        EXPECT_EQ(QDir::currentPath(), movies);
        EXPECT_EQ(main.Edit3->text(), "/srv/images");
    });
    // A folder that is gone leaves the lists where the program starts.
    QDir(movies).removeRecursively();
    // The working directory is moved off the deleted folder, so the third run starts from a folder
    // that exists.
    QDir::setCurrent(start);
    run([&](TMainForm& main) {
        EXPECT_EQ(main.FileListBox1->directory(), start);
        // The image folder is kept even though the saved list folder is gone.
        EXPECT_EQ(main.Edit3->text(), "/srv/images");
    });
    // Puts the working directory back so that later tests in the same run start where they expect.
    QDir::setCurrent(before);
}

TEST(Program, ClosingTheMainWindowEndsTheRunEvenWithOtherWindowsOpen)
{
    RecordingDesktop desktop;
    const Program program(desktop);
    program.MainForm().show();
    program.MainForm().Button2Click();
    program.MainForm().BitBtn1Click();
    bool quit = false;
    // The flag is set only if the loop ends through a quit, not through the watchdog timer below.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &program.MainForm(), [&quit] { quit = true; });
    // The exit click is queued with a zero timer, so it runs inside exec once the loop has
    // started.
    QTimer::singleShot(0, &program.MainForm(), [&program] { program.MainForm().Button3Click(); });
    // Watchdog: if the exit button does not end the loop within three seconds, exec returns 1 and
    // the check below fails.
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit);
}

}  // namespace
