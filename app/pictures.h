// The program's pictures, drawn in code: its icon and the yellow folder of the browse button.
#pragma once

#include <QIcon>
#include <QPixmap>

QIcon programIcon();
// 16 x 16.
QPixmap folderPicture();
