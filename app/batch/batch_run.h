// The movie loop of a batch run: every listed movie through the renderer component in turn.
#pragma once

#include "pictavo_wrapper.h"
#include "run_parameters.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lumigrab::batch {

// A movie whose frame could not be rendered or whose image could not be saved.
struct MovieFailure {
    QString movie;
    QString reason;
};

struct RunHooks {
    std::function<QString()> outputFolder;    // read once for every movie
    std::function<void(int position)> progress;  // after every movie, 0 to 100
};

// Share of `count` movies that `done` movies make, in whole percent, halves to even.
int progressPosition(int done, int count);

// Sets up, renders and saves each movie in list order, saving also after a failed render. A
// movie that fails to render or save is noted with its first failure and the run goes on; any
// other failure of the component throws BatchError and stops the run there.
std::vector<MovieFailure> convertMovies(TPictavoObject& component, const RunParameters& parameters,
                                        const QStringList& movies, const RunHooks& hooks);

}  // namespace lumigrab::batch
