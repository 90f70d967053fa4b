// Lumigrab: browse folders of Flash movies, read their properties, preview them and render a
// chosen frame of many to image files.
#include "desktop.h"
#include "form_font.h"
#include "main_form.h"
#include "movieinfo/memo_language.h"
#include "pictures.h"
#include "program.h"
#include "translation.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char** argv)
{
    const QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumigrab"));
    QApplication::setApplicationName(QStringLiteral("Lumigrab"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setWindowIcon(programIcon());
    installFontSubstitutes();

    // Chinese locales and the plain C locale keep the program's own texts.
    const lumigrab::movieinfo::Language language = lumigrab::movieinfo::userLanguage();
    const std::unique_ptr<QTranslator> translator = programTranslator(language);
    if (translator)
        QApplication::installTranslator(translator.get());

    // The folders of the last run: ~/.config/Lumigrab/Lumigrab.conf.
    QSettings settings;
    SystemDesktop desktop;
    const Program program(desktop, &settings, language);
    program.MainForm().show();
    return QApplication::exec();
}
