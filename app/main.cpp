// Lumigrab: browse folders of Flash movies, read their properties, preview them and render a
// chosen frame of many to image files.
#include "desktop.h"
#include "form_font.h"
#include "main_form.h"
#include "pictures.h"
#include "program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumigrab"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    // Windows without an icon of their own, the chooser and the batch window, show this one.
    QApplication::setWindowIcon(programIcon());
    installFontSubstitutes();

    SystemDesktop desktop;
    const Program program(desktop);
    program.MainForm().show();
    return QApplication::exec();
}
