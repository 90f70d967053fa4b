/*
 * Checks the folder chooser that is built around a line edit. Its status bar panel shows the
 * selected folder and starts at "/". The OK click hides the chooser and copies that text into the
 * field. The Cancel click hides it and leaves the field alone, while the selection stays for the
 * next opening.
 */
#include "open_directory_dialog_form.h"

#include "movie_fixtures.h"
#include "status_bar.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(OpenDirectoryDialogForm, StartsOnTheRootAndOkCopiesTheStatusTextOnlyWhenItDiffers)
{
    QLineEdit field;
    TOpenDirectoryDialogForm chooser(&field);
    EXPECT_EQ(chooser.StatusBar1->panelText(0), "/");

    chooser.show();
    chooser.Button1Click();
    EXPECT_EQ(field.text(), "/");
    EXPECT_FALSE(chooser.isVisible());

    // Equal text is left alone: the cursor the user placed stays where it is.
    field.setCursorPosition(0);
    // The field already holds "/", so this second OK must not call setText, which would move the
    // cursor to the end.
    chooser.Button1Click();
    EXPECT_EQ(field.cursorPosition(), 0);

    field.setText("typed by hand");
    chooser.Button1Click();
    EXPECT_EQ(field.text(), "/");
}

TEST(OpenDirectoryDialogForm, SelectionSetsTheStatusTextAndCancelChangesNothing)
{
    const lumigrab::testing::TempDir dir;
    std::filesystem::create_directory(dir / "images");
    const QString images = fixtures::qPath(dir / "images");
    QLineEdit field("before");
    TOpenDirectoryDialogForm chooser(&field);
    chooser.show();

    // Selecting a folder in the tree shows it at once in the status bar panel, before any button
    // is clicked.
    chooser.selectPath(images);
    EXPECT_EQ(chooser.StatusBar1->panelText(0), images);
    chooser.Button2Click();
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(field.text(), "before");

    chooser.show();
    // Reopening after Cancel keeps the folder that was selected before it.
    EXPECT_EQ(chooser.selectedPath(), images);
    chooser.Button1Click();
    EXPECT_EQ(field.text(), images);
}

}  // namespace
