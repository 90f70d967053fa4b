// The values a batch run takes from the window once, when it starts.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace lumigrab::batch {

struct ImageFormatChoice {
    std::int32_t code = 1;  // 0 BMP, 1 JPG, 2 GIF, 3 PNG
    QString extension = QStringLiteral("jpg");
};

struct RunParameters {
    std::int32_t frameNumber = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double zoom = 1.0;
    std::int32_t scaledWidth = 0;
    std::int32_t scaledHeight = 0;
    ImageFormatChoice format;
};

struct RunFields {
    QString frameNumber;  // Edit1
    QString width;        // Edit2
    QString height;       // Edit3
    QString zoom;         // Edit4
    int formatItem = 1;   // RadioGroup1
};

// The format code and extension of an item of the format group (0 to 3).
ImageFormatChoice formatOfItem(int item);

// size × zoom with a 64-bit significand, truncated toward zero: 595 at zoom 0.6 gives 356.
// Throws BatchError with the integer message when the result leaves the 32-bit range.
std::int32_t scaledSize(std::int32_t size, double zoom, QChar decimalSeparator);

// Converts the fields in the order frame, width, height, zoom; the first bad one throws
// BatchError with its conversion message.
RunParameters readRunParameters(const RunFields& fields, QChar decimalSeparator);

}  // namespace lumigrab::batch
