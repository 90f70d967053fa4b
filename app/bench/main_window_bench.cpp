// Speed of the main window: start-up on a folder of 1,000 movies (target under 300 ms to a
// shown window), a click's memo lines (under 20 ms) and the click's first preview frame
// (within one frame time of the movie, 1/24 s for the demo movie).
#include "demo_movie.h"
#include "desktop.h"
#include "file_list_box.h"
#include "main_form.h"
#include "program.h"
#include "shockwave_flash.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Boxes would block a benchmark; none is expected.
class SilentDesktop final : public Desktop {
public:
    // Every override does nothing, so no box or external open can stall a timed loop.
    void errorMessage(QWidget*, const QString&) override {}
    void applicationError(QWidget*, const QString&) override {}
    void beep() override {}
    void openWithDefaultHandler(const QString&) override {}
};

using Clock = std::chrono::steady_clock;

// Gives the elapsed time as double seconds, the unit SetIterationTime takes.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times the construction, the show and one event pass over the working directory of 1,000 movies
// that main prepares. The teardown runs with timing paused.
void StartUpWith1000Movies(benchmark::State& state)
{
    SilentDesktop desktop;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto program = std::make_unique<Program>(desktop);
        program->MainForm().show();
        QCoreApplication::processEvents();
        state.SetIterationTime(secondsSince(start));
        if (program->MainForm().FileListBox1->count() != 1000)
            state.SkipWithError("the file list does not show the 1,000 movies");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

// Members initialise in declaration order: the desktop before the program that takes it, and the
// program before the window reference taken from it.
struct ClickFixture {
    SilentDesktop desktop;
    Program program{desktop};
    TMainForm& window = program.MainForm();

    // `tick` sets CheckBox1. Selecting row 0 gives every click a movie to act on.
    explicit ClickFixture(bool tick)
    {
        window.show();
        window.CheckBox1->setChecked(tick);
        window.FileListBox1->setCurrentRow(0);
    }

    // Spins the event loop until the preview shows a new picture.
    bool waitForFrame()
    {
        // A local loop ends on the next frameShown or after 5 s. Binding the connection to the
        // loop drops it once the loop is destroyed.
        QEventLoop loop;
        bool shown = false;
        QObject::connect(window.ShockwaveFlash1, &TShockwaveFlash::frameShown, &loop, [&] {
            shown = true;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return shown;
    }
};

// Measures only the click's synchronous work. The wait for the preview frame is paused, so each
// click starts from a settled window.
void ClickToMemoLines(benchmark::State& state)
{
    ClickFixture fixture(true);
    for (auto _ : state) {
        fixture.window.FileListBox1Click();
        benchmark::DoNotOptimize(fixture.window.FlashInfoMemo->blockCount());
        state.PauseTiming();
        fixture.waitForFrame();
        state.ResumeTiming();
    }
}

// Times from the click to the first frameShown. The counter records 1000 / 24, about 41.7 ms, as
// the frame time to compare against.
void ClickToFirstPreviewFrame(benchmark::State& state)
{
    ClickFixture fixture(false);
    for (auto _ : state) {
        const auto start = Clock::now();
        fixture.window.FileListBox1Click();
        if (!fixture.waitForFrame())
            state.SkipWithError("no preview frame");
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["frame_time_ms"] = 1000.0 / 24.0;
}

}  // namespace

// The platform must be set before the QApplication is built.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QString previous = QDir::currentPath();
    {
        const lumigrab::testing::TempDir folder;
        const auto movie = lumigrab::demo::demoMovie().fws();
        // i from 0 to 999 gives movie1000.swf through movie1999.swf, all names of equal length and
        // in numeric order.
        for (int i = 0; i < 1000; ++i)
            lumigrab::testing::writeFile(folder / ("movie" + std::to_string(1000 + i) + ".swf"), movie);
        // The start-up benchmark reads the current folder, so the working directory is set before
        // the runs.
        QDir::setCurrent(QString::fromStdString(folder.path().string()));

        benchmark::RegisterBenchmark("StartUpWith1000Movies", StartUpWith1000Movies)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark("ClickToMemoLines", ClickToMemoLines)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ClickToFirstPreviewFrame", ClickToFirstPreviewFrame)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
        benchmark::RunSpecifiedBenchmarks();
        // The old directory is restored inside the block, before the temporary folder is removed
        // at its end.
        QDir::setCurrent(previous);
    }
    benchmark::Shutdown();
    return 0;
}
