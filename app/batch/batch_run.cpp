#include "batch_run.h"

#include "batch_error.h"
#include "make_image_file_name.h"
#include "number_text.h"

#include <QCoreApplication>

#include <optional>

namespace lumigrab::batch {
namespace {

// The component's 16-bit results are true (non-zero) on success.
bool succeeded(std::int16_t result)
{
    return result != 0;
}

}  // namespace

int progressPosition(int done, int count)
{
    return static_cast<int>(RoundHalfEven(static_cast<double>(done) * 100.0 / count));
}

std::vector<MovieFailure> convertMovies(TPictavoObject& component, const RunParameters& parameters,
                                        const QStringList& movies, const RunHooks& hooks)
{
    std::vector<MovieFailure> failures;
    const auto count = static_cast<int>(movies.size());
    for (int i = 0; i < count; ++i) {
        const QString& movie = movies[i];
        component.Set_InputSWFFileName(movie);
        component.Set_OutputWidth(parameters.scaledWidth);
        component.Set_OutputHeight(parameters.scaledHeight);
        component.Set_OutputFormat(parameters.format.code);
        component.Set_FrameNumber(parameters.frameNumber);
        component.Set_BackgroundColor(QStringLiteral("FFFFFF"));
        component.Set_OutputQuality(100);
        component.Set_AuxSetting(0);

        std::optional<QString> reason;
        try {
            if (!succeeded(component.RenderFrame()))
                reason = QCoreApplication::translate("lumigrab::batch", "无法渲染该帧");
        } catch (const BatchError& e) {
            reason = e.text();
        }
        const QString path =
            hooks.outputFolder() + QChar('/') + MakeImageFileName(movie, parameters.format.extension);
        // Every movie is saved, as after a good render. The component drops its picture when a
        // render fails, so that save writes nothing; the render's failure is the one reported.
        try {
            if (!succeeded(component.SaveImage(path)) && !reason)
                reason = QCoreApplication::translate("lumigrab::batch", "无法保存图像");
        } catch (const BatchError& e) {
            if (!reason)
                reason = e.text();
        }
        if (reason)
            failures.push_back({movie, *reason});
        hooks.progress(progressPosition(i + 1, count));
    }
    return failures;
}

}  // namespace lumigrab::batch
