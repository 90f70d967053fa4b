// The icon of the batch window, which the output folder chooser shows too.
#pragma once

#include <QIcon>

namespace lumigrab::batch {

QIcon batchIcon();

}  // namespace lumigrab::batch
