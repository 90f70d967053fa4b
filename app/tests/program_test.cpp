#include "program.h"

#include "about_form.h"
#include "batch_convert_form.h"
#include "main_form.h"
#include "open_directory_dialog_form.h"
#include "recording_desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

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

    main.Button1Click();
    program.BatchConvertForm().Edit1->setText("7");
    program.BatchConvertForm().close();
    main.Button1Click();
    EXPECT_TRUE(program.BatchConvertForm().isVisible());
    EXPECT_EQ(program.BatchConvertForm().Edit1->text(), "7");

    EXPECT_FALSE(program.AboutForm().testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(main.testAttribute(Qt::WA_QuitOnClose));
}

TEST(Program, ClosingTheMainWindowEndsTheRunEvenWithOtherWindowsOpen)
{
    RecordingDesktop desktop;
    const Program program(desktop);
    program.MainForm().show();
    program.MainForm().Button2Click();
    program.MainForm().BitBtn1Click();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &program.MainForm(), [&quit] { quit = true; });
    QTimer::singleShot(0, &program.MainForm(), [&program] { program.MainForm().Button3Click(); });
    QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quit);
}

}  // namespace
