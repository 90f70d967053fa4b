/*
 * Cuts the movie name before its first dot, if it has one, and appends a dot and the extension.
 */
#include "make_image_file_name.h"

namespace lumigrab::batch {

QString MakeImageFileName(const QString& movieName, const QString& extension)
{
    const qsizetype dot = movieName.indexOf(QChar('.'));
    return (dot < 0 ? movieName : movieName.left(dot)) + QChar('.') + extension;
}

}  // namespace lumigrab::batch
