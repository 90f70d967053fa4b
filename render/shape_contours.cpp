/*
 * Regroups one style group's edges by style for drawing. Each edge goes as it stands to its fill-1
 * run, reversed to its fill-0 run, and as it stands to its line run; a style index of 0, or one
 * past the end of the group's style lists, adds nothing. Only the fill runs are then chained, so
 * each outline's segments follow one another end to start; line runs keep edge order.
 */
#include "shape_contours.h"

#include <unordered_map>

namespace lumigrab::render {
namespace {

// Packs x into the high 32 bits and y into the low 32. Casting y to uint32 first keeps a negative
// y from sign-filling the x half, so (1,-1) and (0,-1) get different keys.
std::uint64_t key(swf::Point p) {
    return (std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32) | static_cast<std::uint32_t>(p.y);
}

// The control point of a curve stays put; only the ends swap.
Segment reversed(const Segment& s) { return {s.to, s.control, s.from, s.curved}; }

// Chains segments end to start so that every outline is drawn as one closed path.
SegmentRun chain(const SegmentRun& segments) {
    // Start point to segment index. An entry is erased once it is taken, so later lookups at the
    // same point find only segments still free.
    std::unordered_multimap<std::uint64_t, std::size_t> byStart;
    byStart.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        byStart.emplace(key(segments[i].from), i);
    }
    std::vector<bool> used(segments.size(), false);
    SegmentRun out;
    out.reserve(segments.size());
    for (std::size_t first = 0; first < segments.size(); ++first) {
        if (used[first]) {
            continue;
        }
        std::size_t current = first;
        const swf::Point origin = segments[first].from;
        // Example: A (0,0)->(1,0), C (1,1)->(0,0), B (1,0)->(1,1) in that order come out as A, B,
        // C and stop when C returns to A's start.
        while (true) {
            used[current] = true;
            out.push_back(segments[current]);
            const swf::Point end = segments[current].to;
            if (end == origin) {
                break;
            }
            auto [lo, hi] = byStart.equal_range(key(end));
            std::size_t next = segments.size();
            for (auto it = lo; it != hi; ++it) {
                if (!used[it->second]) {
                    next = it->second;
                    byStart.erase(it);
                    break;
                }
            }
            // No free segment starts here: the outline stays open, and the next unused segment
            // starts a new one.
            if (next == segments.size()) {
                break;
            }
            current = next;
        }
    }
    return out;
}

}  // namespace

GroupContours buildContours(const swf::StyleGroup& group) {
    GroupContours out;
    out.fills.resize(group.fills.size());
    out.lines.resize(group.lines.size());
    for (const swf::Edge& e : group.edges) {
        const Segment s{e.from, e.control, e.to, e.curved};
        if (e.fill1 != 0 && e.fill1 <= out.fills.size()) {
            out.fills[e.fill1 - 1].push_back(s);
        }
        if (e.fill0 != 0 && e.fill0 <= out.fills.size()) {
            out.fills[e.fill0 - 1].push_back(reversed(s));
        }
        if (e.line != 0 && e.line <= out.lines.size()) {
            out.lines[e.line - 1].push_back(s);
        }
    }
    for (auto& run : out.fills) {
        run = chain(run);
    }
    return out;
}

}  // namespace lumigrab::render
