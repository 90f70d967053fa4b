#include "pixel_snap.h"

#include "cairo_owners.h"

#include <cmath>

namespace lumigrab::render {

void snapPathToPixelCentres(cairo_t* cr) {
    const PathPtr path(cairo_copy_path(cr));
    if (path->status != CAIRO_STATUS_SUCCESS) {
        return;
    }
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const int points = path->data[i].header.length;
        for (int p = 1; p < points; ++p) {
            cairo_path_data_t& point = path->data[i + p];
            point.point.x = std::floor(point.point.x) + 0.5;
            point.point.y = std::floor(point.point.y) + 0.5;
        }
    }
    cairo_new_path(cr);
    cairo_append_path(cr, path.get());
}

}  // namespace lumigrab::render
