// Small movies for the window tests.
#pragma once

#include "swf_writer.h"

#include <QString>

#include <filesystem>

namespace fixtures {

using lumigrab::testing::ByteVector;

// 550 x 400 pixels, 24 frames a second, one red frame.
inline lumigrab::testing::SwfWriter redMovie()
{
    using namespace lumigrab::testing;
    SwfWriter movie;
    movie.version(10).frameSize(0, 11000, 0, 8000).frameRate(24.0).frameCount(1);
    movie.tag(tags::SetBackgroundColor, Bytes().rgb(0xff, 0, 0)).showFrame().end();
    return movie;
}

inline QString qPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

}  // namespace fixtures
