/*
 * Turns cairo paths into shapes that fall on whole pixels. deviceClipExtents reads the clip box in
 * device pixels, and snapPathToPixelCentres moves every path point onto an x.5 centre.
 * coverPixelCentres flattens the current path and scans it row by row at pixel centres. It then
 * replaces the path with one rectangle per run of covered pixels, so a fill lights exactly the
 * pixels whose centres the shape contains.
 */
#include "pixel_snap.h"

#include "cairo_owners.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace lumigrab::render {

DeviceBox deviceClipExtents(cairo_t* cr) {
    DeviceBox box;
    cairo_save(cr);
    // With the identity matrix, the extents come out in device pixels; the save and restore put
    // the caller's matrix back.
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &box.x0, &box.y0, &box.x1, &box.y1);
    cairo_restore(cr);
    return box;
}

void snapPathToPixelCentres(cairo_t* cr) {
    const PathPtr path(cairo_copy_path(cr));
    // If the copy fails, the current path is left as it was.
    if (path->status != CAIRO_STATUS_SUCCESS) {
        return;
    }
    // Each element is a header followed by its points, so header.length steps to the next element
    // and p starts at 1. Curve control points are snapped too, for example 3.2 or 3.9 becomes 3.5
    // and -0.2 becomes -0.5.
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

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

struct Crossing {
    double x;
    int direction;
};

std::vector<Segment> flatSegments(cairo_t* cr) {
    const PathPtr path(cairo_copy_path_flat(cr));
    std::vector<Segment> segments;
    if (path->status != CAIRO_STATUS_SUCCESS) {
        return segments;
    }
    double startX = 0;
    double startY = 0;
    double x = 0;
    double y = 0;
    bool open = false;
    // Every open figure is treated as closed, adding the edge back to its start unless the pen is
    // already there. Move, close and the end of the path all call this, so each figure contributes
    // a closed outline.
    const auto closeFigure = [&] {
        if (open && (x != startX || y != startY)) {
            segments.push_back({x, y, startX, startY});
        }
        x = startX;
        y = startY;
    };
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        switch (d.header.type) {
        case CAIRO_PATH_MOVE_TO:
            closeFigure();
            startX = x = path->data[i + 1].point.x;
            startY = y = path->data[i + 1].point.y;
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            segments.push_back({x, y, path->data[i + 1].point.x, path->data[i + 1].point.y});
            x = path->data[i + 1].point.x;
            y = path->data[i + 1].point.y;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            closeFigure();
            open = false;
            break;
        case CAIRO_PATH_CURVE_TO:  // a flat path has none
            break;
        }
    }
    closeFigure();
    return segments;
}

}  // namespace

void coverPixelCentres(cairo_t* cr, cairo_fill_rule_t rule) {
    const std::vector<Segment> segments = flatSegments(cr);
    cairo_new_path(cr);
    if (segments.empty()) {
        return;
    }
    double top = segments.front().y0;
    double bottom = top;
    for (const Segment& s : segments) {
        top = std::min({top, s.y0, s.y1});
        bottom = std::max({bottom, s.y0, s.y1});
    }
    const DeviceBox clip = deviceClipExtents(cr);
    const int firstRow = static_cast<int>(std::floor(std::max(top, clip.y0)));
    const int lastRow = static_cast<int>(std::ceil(std::min(bottom, clip.y1)));
    std::vector<Crossing> crossings;
    // Rows run from the shape's top to its bottom, limited to the clip; each row is sampled at its
    // centre.
    for (int row = firstRow; row < lastRow; ++row) {
        const double centre = row + 0.5;
        crossings.clear();
        for (const Segment& s : segments) {
            // Half-open in y, so that a vertex on the sample line is counted once.
            if ((s.y0 <= centre) != (s.y1 <= centre)) {
                // The direction is +1 for edges going down and -1 for edges going up, so the
                // running sum gives the winding number to the right of each crossing.
                crossings.push_back({s.x0 + (centre - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0), s.y1 > s.y0 ? 1 : -1});
            }
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int winding = 0;
        for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += crossings[k].direction;
            const bool inside = rule == CAIRO_FILL_RULE_EVEN_ODD ? (winding & 1) != 0 : winding != 0;
            // Pixels whose centre x + 0.5 lies in [from, to).
            const double from = std::max(std::ceil(crossings[k].x - 0.5), std::floor(clip.x0));
            const double to = std::min(std::ceil(crossings[k + 1].x - 0.5), std::ceil(clip.x1));
            if (inside && to > from) {
                cairo_rectangle(cr, from, row, to - from, 1);
            }
        }
    }
}

}  // namespace lumigrab::render
