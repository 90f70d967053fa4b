// Runs the batch window over a few fixture movies and saves a picture of it after the run,
// for the README: batch_window_screenshot OUTPUT.png
#include "batch_convert_form.h"
#include "fixture_movies.h"
#include "recording_pictavo.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <filesystem>

// Writes six 320 x 240 disc movies into a temporary folder and converts them with the real
// renderer through the batch window. Half a second after the event loop starts, it saves a grab of
// the window to the path given.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumigrab"));
    // The check comes after QApplication has removed the Qt options it knows from argv, so only
    // the output path must remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: batch_window_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    namespace fs = std::filesystem;
    const lumigrab::testing::TempDir dir;
    struct Fixture {
        const char* name;
        std::uint32_t background;
        std::uint32_t disc;
    };
    const Fixture fixtures[] = {
        {"sunrise.swf", 0x1E3A5F, 0xF5B041}, {"ocean.swf", 0xD6EAF8, 0x2E86C1},
        {"forest.swf", 0xE9F7EF, 0x1E8449},  {"lantern.swf", 0x212F3D, 0xE74C3C},
        {"petal.swf", 0xFDEDEC, 0xAF7AC5},   {"harbour.swf", 0xF4F6F7, 0x5D6D7E},
    };
    for (const Fixture& f : fixtures) {
        lumigrab::testing::writeFile(dir / f.name,
                                     lumigrab::batch::testing::discMovie(320, 240, f.background, f.disc));
    }
    fs::create_directory(dir / "images");
    // The list holds bare file names, so the working directory must be the folder with the movies.
    fs::current_path(dir.path());

    const QString folder = QString::fromStdString((dir / "images").string());
    // Recording notices keep the run's closing box from blocking before the picture is taken.
    TBatchConvertForm form([&] { return folder; }, lumigrab::batch::connectRenderer,
                           std::make_shared<lumigrab::batch::testing::RecordingNotices>());
    for (const Fixture& f : fixtures)
        form.ListBox1->addItem(QString::fromLatin1(f.name));
    form.Edit2->setText(QStringLiteral("320"));
    form.Edit3->setText(QStringLiteral("240"));
    form.show();
    // Selects a middle row so the picture shows a selected entry.
    form.ListBox1->setCurrentRow(2);
    form.Button1Click();

    int status = 1;
    // The delay lets the shown window paint. A failed save leaves the status at 1.
    QTimer::singleShot(500, &form, [&] {
        status = form.grab().save(output) ? 0 : 1;
        // Leaves the temporary folder before dir goes out of scope at the end of main.
        fs::current_path(dir.path().parent_path());
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
