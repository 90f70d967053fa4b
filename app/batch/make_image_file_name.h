// The image file name of a movie: the movie name cut before its first "." and the extension.
#pragma once

#include <QString>

namespace lumigrab::batch {

// "clip.swf", "jpg" gives "clip.jpg"; "my.movie.swf", "png" gives "my.png". A name without
// any "." keeps all of itself: "clip", "gif" gives "clip.gif".
QString MakeImageFileName(const QString& movieName, const QString& extension);

}  // namespace lumigrab::batch
