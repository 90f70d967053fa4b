// Saves a picture of the main window previewing the demo movie with its properties in the
// memo: the README's screenshot. Run under a virtual X server by scripts/screenshot.sh.
#include "demo_movie.h"
#include "desktop.h"
#include "file_list_box.h"
#include "form_font.h"
#include "main_form.h"
#include "program.h"
#include "shockwave_flash.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the event loop for `milliseconds`.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    const QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    QApplication::setApplicationName(QStringLiteral("Lumigrab"));
    installFontSubstitutes();

    const lumigrab::testing::TempDir temporary;
    const std::filesystem::path folder = temporary / "Flash 影片";
    std::filesystem::create_directory(folder);
    const auto movie = lumigrab::demo::demoMovie();
    for (const char* name : {"demo.swf", "intro.swf", "menu.swf", "title_screen.swf"})
        lumigrab::testing::writeFile(folder / name, movie.cws());
    QDir::setCurrent(QString::fromStdString(folder.string()));

    SystemDesktop desktop;
    const Program program(desktop);
    TMainForm& window = program.MainForm();
    window.show();
    window.CheckBox1->setChecked(true);
    window.FileListBox1->setCurrentRow(0);
    window.FileListBox1Click();
    // Let the clock tick once and the box drive a little way across the preview.
    settle(1500);

    if (!window.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
