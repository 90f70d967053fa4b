// A failure that stops a handler of the batch window; its message goes to the error box.
#pragma once

#include <QString>

#include <stdexcept>

namespace lumigrab::batch {

class BatchError : public std::runtime_error {
public:
    explicit BatchError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace lumigrab::batch
