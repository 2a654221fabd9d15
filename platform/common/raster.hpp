#pragma once
// The pixel code of the drawing surface, shared by every platform: lines,
// polylines, filled polygons and rectangles set pixel by pixel on a 32-bit
// buffer (0xFFRRGGBB, top row first) in client pixels with y upwards, each
// client pixel `scale` device pixels square.
#include "platform/platform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace hh::platform::raster {

struct Target {
    std::uint32_t* pixels = nullptr;  // top row first
    int stride = 0;                   // pixels per buffer row
    int width = 0, height = 0;        // client pixels
    int scale = 1;
};

// Round(p / 65536) with halves away from zero, in integers.
inline std::int64_t RoundFixed(std::int64_t p) {
    const std::int64_t a = (p < 0 ? -p : p) + 32768;
    const std::int64_t q = a / 65536;
    return p < 0 ? -q : q;
}

inline Point Transform(const ViewMatrix& m, Point p) {
    const std::int64_t x = std::int64_t(p.x) * m.m11 + std::int64_t(p.y) * m.m21;
    const std::int64_t y = std::int64_t(p.x) * m.m12 + std::int64_t(p.y) * m.m22;
    return {std::int32_t(RoundFixed(x) + m.m31), std::int32_t(RoundFixed(y) + m.m32)};
}

inline std::uint32_t* Row(const Target& s, int deviceRow) { return s.pixels + std::size_t(deviceRow) * s.stride; }

// One client pixel (y upwards) set or XORed; outside the buffer nothing.
inline void Plot(Target& s, int x, int y, std::uint32_t rgb, Mix mix) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
    const int top = (s.height - 1 - y) * s.scale;
    for (int dy = 0; dy < s.scale; ++dy) {
        std::uint32_t* row = Row(s, top + dy);
        for (int dx = 0; dx < s.scale; ++dx) {
            std::uint32_t& px = row[x * s.scale + dx];
            px = mix == Mix::Xor ? (px ^ rgb) | 0xFF000000u : (rgb | 0xFF000000u);
        }
    }
}

// Bresenham from a to b, both end points included; skipFirst leaves out a
// (the shared vertex of a polyline).
template <class F>
void Bresenham(Point a, Point b, bool skipFirst, F&& put) {
    std::int64_t x = a.x, y = a.y;
    const std::int64_t dx = std::llabs(std::int64_t(b.x) - a.x), sx = a.x < b.x ? 1 : -1;
    const std::int64_t dy = -std::llabs(std::int64_t(b.y) - a.y), sy = a.y < b.y ? 1 : -1;
    std::int64_t err = dx + dy;
    bool first = true;
    for (;;) {
        if (!(first && skipFirst)) put(int(x), int(y));
        first = false;
        if (x == b.x && y == b.y) break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

// Pixels collected once each, so that an XOR touches every pixel once; it
// covers the given box of client pixels, clipped to the buffer.
class Mask {
public:
    Mask(const Target& s, int x0, int y0, int x1, int y1)
        : x0_(std::max(0, x0)), y0_(std::max(0, y0)), x1_(std::min(s.width - 1, x1)), y1_(std::min(s.height - 1, y1)),
          w_(std::max(0, x1_ - x0_ + 1)), bits_(std::size_t(w_) * std::max(0, y1_ - y0_ + 1)) {}
    void Set(int x, int y) {
        if (x >= x0_ && y >= y0_ && x <= x1_ && y <= y1_) bits_[std::size_t(y - y0_) * w_ + (x - x0_)] = 1;
    }
    template <class F>
    void ForEach(F&& f) const {
        for (int y = y0_; y <= y1_; ++y)
            for (int x = x0_; x <= x1_; ++x)
                if (bits_[std::size_t(y - y0_) * w_ + (x - x0_)]) f(x, y);
    }

private:
    int x0_, y0_, x1_, y1_, w_;
    std::vector<std::uint8_t> bits_;
};

// The box around transformed points.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    void Add(Point p) {
        if (x1 < x0) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            return;
        }
        x0 = std::min(x0, int(p.x));
        x1 = std::max(x1, int(p.x));
        y0 = std::min(y0, int(p.y));
        y1 = std::max(y1, int(p.y));
    }
};

// A clipped line as seen by the buffer; a line far outside is reduced to
// its part near the buffer so that Bresenham never walks a huge distance.
inline bool ClipLine(const Target& s, Point& a, Point& b) {
    // Liang-Barsky against a margin of one pixel around the buffer.
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    const double lo_x = -1, lo_y = -1, hi_x = s.width, hi_y = s.height;
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return false;
    // Keep the original end points when they are near enough (exact pixels).
    const auto near = [&](Point p0) {
        return p0.x >= -4096 && p0.y >= -4096 && p0.x <= s.width + 4096 && p0.y <= s.height + 4096;
    };
    if (near(a) && near(b)) return true;
    Point na{std::int32_t(std::lround(x0 + t0 * dx)), std::int32_t(std::lround(y0 + t0 * dy))};
    Point nb{std::int32_t(std::lround(x0 + t1 * dx)), std::int32_t(std::lround(y0 + t1 * dy))};
    a = na;
    b = nb;
    return true;
}

// Whether a line of this style sets the pixel at coordinate c of its major
// axis: the pattern is counted from client coordinate 0, so that a line drawn
// in pieces shows the pattern of the whole line.
inline bool PatternSets(LineStyle style, std::int64_t c) {
    auto bit = [c](const char* pattern, std::int64_t period) {
        return pattern[((c % period) + period) % period] == '1';
    };
    switch (style) {
        case LineStyle::Dash: return bit("111111110000", 12);
        case LineStyle::Dot: return bit("11000", 5);
        case LineStyle::DashDot: return bit("1111111100011000", 16);
        case LineStyle::Solid: break;
    }
    return true;
}

inline void DrawSegment(Target& s, Point a, Point b, bool skipFirst, std::uint32_t rgb, Mask* mask,
                        LineStyle style = LineStyle::Solid, int width = 1) {
    const Point oa = a;
    const bool alongX = std::llabs(std::int64_t(b.x) - a.x) >= std::llabs(std::int64_t(b.y) - a.y);
    if (!ClipLine(s, a, b)) return;
    const bool skip = skipFirst && a.x == oa.x && a.y == oa.y;
    Bresenham(a, b, skip, [&](int x, int y) {
        if (!PatternSets(style, alongX ? x : y)) return;
        if (mask) mask->Set(x, y);
        else if (width <= 1) Plot(s, x, y, rgb, Mix::Overpaint);
        else {
            // A square pen of width pixels centred on the line's pixel.
            const int lo = -(width - 1) / 2;
            for (int dy = lo; dy < lo + width; ++dy)
                for (int dx = lo; dx < lo + width; ++dx) Plot(s, x + dx, y + dy, rgb, Mix::Overpaint);
        }
    });
}

// From current through points; in the XOR mix every pixel of the polyline
// is flipped exactly once, also where it meets itself. current becomes the
// last point.
inline void PolyLine(Target& s, const ViewMatrix& matrix, Point& current, Mix mix, std::uint32_t rgb,
                     const Point* points, std::size_t count, LineStyle style = LineStyle::Solid, int width = 1) {
    if (count == 0) return;
    Point from = Transform(matrix, current);
    std::unique_ptr<Mask> mask;
    if (mix == Mix::Xor) {
        Box box;
        box.Add(from);
        for (std::size_t i = 0; i < count; ++i) box.Add(Transform(matrix, points[i]));
        mask = std::make_unique<Mask>(s, box.x0, box.y0, box.x1, box.y1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Point to = Transform(matrix, points[i]);
        DrawSegment(s, from, to, i > 0, rgb, mask.get(), style, mask ? 1 : width);
        from = to;
    }
    current = points[count - 1];
    if (mask) mask->ForEach([&](int x, int y) { Plot(s, x, y, rgb, Mix::Xor); });
}

// Scan-line fill of the interior (even-odd rule, pixel centres on integer
// coordinates) plus every pixel of the closed outline.
inline void FillPolygon(Target& s, const ViewMatrix& matrix, Mix mix, std::uint32_t rgb, const Point* points,
                        std::size_t count) {
    if (count == 0 || s.width == 0 || s.height == 0) return;
    std::vector<Point> v(count);
    Box box;
    for (std::size_t i = 0; i < count; ++i) box.Add(v[i] = Transform(matrix, points[i]));
    Mask mask(s, box.x0, box.y0, box.x1, box.y1);
    const int ymin = std::max(box.y0, 0);
    const int ymax = std::min(box.y1, s.height - 1);
    std::vector<double> xs;
    for (int y = ymin; y <= ymax; ++y) {
        xs.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const Point a = v[i], b = v[(i + 1) % count];
            if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y))
                xs.push_back(a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int x0 = std::max(0, int(std::ceil(xs[k])));
            const int x1 = std::min(s.width - 1, int(std::floor(xs[k + 1])));
            for (int x = x0; x <= x1; ++x) mask.Set(x, y);
        }
    }
    for (std::size_t i = 0; i < count; ++i) DrawSegment(s, v[i], v[(i + 1) % count], false, rgb, &mask);
    mask.ForEach([&](int x, int y) { Plot(s, x, y, rgb, mix); });
}

// Client pixels x0 ≤ x < x1, y0 ≤ y < y1, clipped.
inline void FillRect(Target& s, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.width);
    y1 = std::min(y1, s.height);
    if (x0 >= x1 || y0 >= y1) return;
    rgb |= 0xFF000000u;
    for (int y = y0; y < y1; ++y) {
        const int top = (s.height - 1 - y) * s.scale;
        for (int dy = 0; dy < s.scale; ++dy) {
            std::uint32_t* row = Row(s, top + dy);
            std::fill(row + x0 * s.scale, row + x1 * s.scale, rgb);
        }
    }
}

}  // namespace hh::platform::raster
