// Builds DefineShape bodies for fixtures: style lists and edge records.
//
//   ShapeBody shape;
//   const auto red = shape.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
//   shape.moveTo(0, 0).fill1(red).lineTo(200, 0).lineTo(200, 200).lineTo(0, 200).lineTo(0, 0);
//   movie.tag(tags::DefineShape3, shape.body(1, 0, 200, 0, 200));
#pragma once

#include "swf_writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumigrab::testing {

class ShapeBody {
public:
    // Appends a FILLSTYLE / LINESTYLE as given and returns its 1-based index.
    std::uint32_t fill(const ByteVector& style) { fills_.push_back(style); return static_cast<std::uint32_t>(fills_.size()); }
    std::uint32_t line(const ByteVector& style) { lines_.push_back(style); return static_cast<std::uint32_t>(lines_.size()); }

    ShapeBody& moveTo(std::int32_t x, std::int32_t y) {
        x_ = x;
        y_ = y;
        ops_.push_back([x, y](BitWriter& w, unsigned, unsigned) {
            const unsigned n = std::max(BitWriter::signedBits(x), BitWriter::signedBits(y));
            w.ub(1, 0).ub(5, 0b00001).ub(5, n).sb(n, x).sb(n, y);
        });
        return *this;
    }
    ShapeBody& fill0(std::uint32_t index) { return change(0b00010, index); }
    ShapeBody& fill1(std::uint32_t index) { return change(0b00100, index); }
    ShapeBody& lineStyle(std::uint32_t index) { return change(0b01000, index); }

    // Straight edge to an absolute point.
    ShapeBody& lineTo(std::int32_t x, std::int32_t y) {
        const std::int32_t dx = x - x_;
        const std::int32_t dy = y - y_;
        x_ = x;
        y_ = y;
        ops_.push_back([dx, dy](BitWriter& w, unsigned, unsigned) {
            const unsigned n = std::max({BitWriter::signedBits(dx), BitWriter::signedBits(dy), 2U});
            w.ub(1, 1).ub(1, 1).ub(4, n - 2).ub(1, 1).sb(n, dx).sb(n, dy);
        });
        return *this;
    }
    // Quadratic curve through an absolute control point to an absolute anchor.
    ShapeBody& curveTo(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
        const std::int32_t a = cx - x_, b = cy - y_, c = x - cx, d = y - cy;
        x_ = x;
        y_ = y;
        ops_.push_back([a, b, c, d](BitWriter& w, unsigned, unsigned) {
            const unsigned n = std::max({BitWriter::signedBits(a), BitWriter::signedBits(b),
                                         BitWriter::signedBits(c), BitWriter::signedBits(d), 2U});
            w.ub(1, 1).ub(1, 0).ub(4, n - 2).sb(n, a).sb(n, b).sb(n, c).sb(n, d);
        });
        return *this;
    }
    // A closed rectangle with the current styles.
    ShapeBody& rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        moveTo(x0, y0);
        return lineTo(x1, y0).lineTo(x1, y1).lineTo(x0, y1).lineTo(x0, y0);
    }

    // The whole body of DefineShape/2/3 after its tag header.
    ByteVector body(std::uint16_t id, std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax) const {
        Bytes out;
        out.u16(id).rect(xmin, xmax, ymin, ymax);
        return out.raw(styles()).raw(records()).data();
    }

    // Style lists, then bit counts and records: the SHAPEWITHSTYLE record.
    ByteVector styles() const {
        Bytes out;
        out.u8(static_cast<std::uint8_t>(fills_.size()));
        for (const auto& f : fills_) out.raw(f);
        out.u8(static_cast<std::uint8_t>(lines_.size()));
        for (const auto& l : lines_) out.raw(l);
        return out.data();
    }
    ByteVector records() const {
        const unsigned fb = BitWriter::unsignedBits(static_cast<std::uint32_t>(fills_.size()));
        const unsigned lb = BitWriter::unsignedBits(static_cast<std::uint32_t>(lines_.size()));
        BitWriter w;
        w.ub(4, fb).ub(4, lb);
        for (const auto& op : ops_) op(w, fb, lb);
        w.ub(6, 0);
        return w.bytes();
    }

private:
    ShapeBody& change(unsigned flag, std::uint32_t index) {
        ops_.push_back([flag, index](BitWriter& w, unsigned fb, unsigned lb) {
            w.ub(1, 0).ub(5, flag).ub(flag == 0b01000 ? lb : fb, index);
        });
        return *this;
    }

    std::vector<ByteVector> fills_;
    std::vector<ByteVector> lines_;
    std::vector<std::function<void(BitWriter&, unsigned, unsigned)>> ops_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
};

}  // namespace lumigrab::testing
