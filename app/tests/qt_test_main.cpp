// Runs the window tests inside one QApplication on the offscreen platform, with the fonts the
// program uses.
#include "form_font.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const QApplication app(argc, argv);
    installFontSubstitutes();
    return RUN_ALL_TESTS();
}
