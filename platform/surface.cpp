// The drawing surface: a QImage back buffer in client pixels with y upwards.
// Lines and areas are set pixel by pixel (exact results, easy XOR); text is
// drawn with QPainter in the program font.
#include "platform/platform_p.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hh::platform {

std::uint32_t ColourRgb(int colour) {
    if (colour >= kRgbColourFlag && colour <= RgbColour(0xFFFFFF)) return static_cast<std::uint32_t>(colour) & 0xFFFFFF;
    switch (colour) {
        case CLR_WHITE: return 0xFFFFFF;
        case CLR_BLACK: return 0x000000;
        case CLR_BLUE: return 0x0000FF;
        case CLR_RED: return 0xFF0000;
        case CLR_PINK: return 0xFF00FF;
        case CLR_GREEN: return 0x00FF00;
        case CLR_CYAN: return 0x00FFFF;
        case CLR_YELLOW: return 0xFFFF00;
        case CLR_DARKGRAY: return 0x808080;
        case CLR_ORANGE: return 0xE69F00;
        case CLR_SKYBLUE: return 0x56B4E9;
        case CLR_BLUISHGREEN: return 0x009E73;
        case CLR_SOFTYELLOW: return 0xF0E442;
        case CLR_DEEPBLUE: return 0x0072B2;
        case CLR_VERMILION: return 0xD55E00;
        case CLR_REDDISHPURPLE: return 0xCC79A7;
        case CLR_BACKGROUND:
            if (qGuiApp) return QGuiApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF;
            return 0xEFEFEF;
        default: return 0xFFFFFF;  // unknown indexes draw in the foreground colour
    }
}

QFont ProgramFont() {
    QFont f = qGuiApp ? QGuiApplication::font() : QFont();
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

namespace {

using Impl = PresentationSpace::Impl;

// Round(p / 65536) with halves away from zero, in integers.
std::int64_t RoundFixed(std::int64_t p) {
    const std::int64_t a = (p < 0 ? -p : p) + 32768;
    const std::int64_t q = a / 65536;
    return p < 0 ? -q : q;
}

Point Transform(const ViewMatrix& m, Point p) {
    const std::int64_t x = std::int64_t(p.x) * m.m11 + std::int64_t(p.y) * m.m21;
    const std::int64_t y = std::int64_t(p.x) * m.m12 + std::int64_t(p.y) * m.m22;
    return {std::int32_t(RoundFixed(x) + m.m31), std::int32_t(RoundFixed(y) + m.m32)};
}

// One client pixel (y upwards) set or XORed; outside the buffer nothing.
void Plot(Impl& s, int x, int y, std::uint32_t rgb, Mix mix) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
    const int top = (s.height - 1 - y) * s.scale;
    for (int dy = 0; dy < s.scale; ++dy) {
        auto* row = reinterpret_cast<std::uint32_t*>(s.image.scanLine(top + dy));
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
    Mask(const Impl& s, int x0, int y0, int x1, int y1)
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
bool ClipLine(const Impl& s, Point& a, Point& b) {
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

// Whether a line of this style sets the pixel at coordinate c of its major axis.
bool PatternSets(LineStyle style, std::int64_t c) {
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

void DrawSegment(Impl& s, Point a, Point b, bool skipFirst, std::uint32_t rgb, Mask* mask,
                 LineStyle style = LineStyle::Solid) {
    const Point oa = a;
    const bool alongX = std::llabs(std::int64_t(b.x) - a.x) >= std::llabs(std::int64_t(b.y) - a.y);
    if (!ClipLine(s, a, b)) return;
    const bool skip = skipFirst && a.x == oa.x && a.y == oa.y;
    Bresenham(a, b, skip, [&](int x, int y) {
        if (!PatternSets(style, alongX ? x : y)) return;
        if (mask) mask->Set(x, y);
        else Plot(s, x, y, rgb, Mix::Overpaint);
    });
}

// Text with its baseline from p (world units); the current position moves
// to its end. The buffer's lock is held.
void DrawText(Impl& s, Point p, std::string_view text) {
    s.current = p;
    const QString qs = FromUtf8(text);
    const QFont font = ProgramFont();
    const int advance = QFontMetrics(font).horizontalAdvance(qs);
    if (!s.image.isNull() && !qs.isEmpty()) {
        const Point d = Transform(s.matrix, p);
        QPainter painter(&s.image);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(ColourRgb(s.colour)));
        // The glyphs stand on client row d.y: their baseline is the lower
        // edge of that row.
        painter.drawText(QPoint(d.x, s.height - d.y), qs);
    }
    // The current position moves on by the advance, taken back to world units.
    if (s.matrix.m11 != 0) s.current.x = p.x + std::int32_t(std::int64_t(advance) * 65536 / s.matrix.m11);
}

}  // namespace

PresentationSpace::PresentationSpace() : impl_(std::make_unique<Impl>()) {}
PresentationSpace::~PresentationSpace() = default;

void PresentationSpace::SetSize(int width, int height, double devicePixelRatio) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    // Whole device pixels per client pixel: lines stay one client pixel wide
    // and sharp; text is drawn at the full device resolution.
    s.scale = std::isfinite(devicePixelRatio) ? std::clamp(int(std::lround(std::min(devicePixelRatio, 64.0))), 1, 64) : 1;
    // The buffer holds at most kMaxSurfaceSide device pixels a side and
    // kMaxSurfacePixels in all; a larger client shows black beyond it.
    s.width = std::clamp(width, 0, kMaxSurfaceSide / s.scale);
    s.height = std::clamp(height, 0, kMaxSurfaceSide / s.scale);
    if (s.width > 0 && std::int64_t(s.width) * s.height * s.scale * s.scale > kMaxSurfacePixels)
        s.height = int(kMaxSurfacePixels / (std::int64_t(s.width) * s.scale * s.scale));
    if (s.width > 0 && s.height > 0) {
        s.image = QImage(s.width * s.scale, s.height * s.scale, QImage::Format_RGB32);
    } else {
        s.image = QImage();
    }
    if (s.image.isNull()) {
        // No memory for it (or no size): a buffer of no pixels, drawn on as outside.
        s.width = s.height = 0;
        return;
    }
    s.image.setDevicePixelRatio(s.scale);
    s.image.fill(0xFF000000u);
}

int PresentationSpace::Width() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->width;
}
int PresentationSpace::Height() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->height;
}

void PresentationSpace::SetDefaultViewMatrix(const ViewMatrix& m) {
    std::lock_guard lock(impl_->mutex);
    impl_->matrix = m;
}
ViewMatrix PresentationSpace::DefaultViewMatrix() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->matrix;
}
void PresentationSpace::SetColor(int colour) {
    std::lock_guard lock(impl_->mutex);
    impl_->colour = colour;
}
void PresentationSpace::SetMix(Mix mix) {
    std::lock_guard lock(impl_->mutex);
    impl_->mix = mix;
}

void PresentationSpace::SetLineStyle(LineStyle style) {
    std::lock_guard lock(impl_->mutex);
    impl_->lineStyle = style;
}

void PresentationSpace::Move(Point p) {
    std::lock_guard lock(impl_->mutex);
    impl_->current = p;
}

void PresentationSpace::Line(Point to) { PolyLine(&to, 1); }

// In the XOR mix every pixel of the polyline is flipped exactly once, also
// where it meets itself, so drawing it twice restores the buffer.
void PresentationSpace::PolyLine(const Point* points, std::size_t count) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    if (count == 0) return;
    const std::uint32_t rgb = ColourRgb(s.colour);
    Point from = Transform(s.matrix, s.current);
    std::unique_ptr<Mask> mask;
    if (s.mix == Mix::Xor) {
        Box box;
        box.Add(from);
        for (std::size_t i = 0; i < count; ++i) box.Add(Transform(s.matrix, points[i]));
        mask = std::make_unique<Mask>(s, box.x0, box.y0, box.x1, box.y1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Point to = Transform(s.matrix, points[i]);
        DrawSegment(s, from, to, i > 0, rgb, mask.get(), s.lineStyle);
        from = to;
    }
    s.current = points[count - 1];
    if (mask) mask->ForEach([&](int x, int y) { Plot(s, x, y, rgb, Mix::Xor); });
}

// Scan-line fill of the interior (even-odd rule, pixel centres on integer
// coordinates) plus every pixel of the closed outline.
void PresentationSpace::FillPolygon(const Point* points, std::size_t count, int colour) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    if (count == 0 || s.width == 0 || s.height == 0) return;
    std::vector<Point> v(count);
    Box box;
    for (std::size_t i = 0; i < count; ++i) box.Add(v[i] = Transform(s.matrix, points[i]));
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
    const std::uint32_t rgb = ColourRgb(colour);
    for (std::size_t i = 0; i < count; ++i) DrawSegment(s, v[i], v[(i + 1) % count], false, rgb, &mask);
    mask.ForEach([&](int x, int y) { Plot(s, x, y, rgb, s.mix); });
}

void PresentationSpace::CharStringAt(Point p, std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    DrawText(*impl_, p, text);
}

void PresentationSpace::CharString(std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    DrawText(*impl_, impl_->current, text);
}

void PresentationSpace::FillRect(int x0, int y0, int x1, int y1, int colour) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.width);
    y1 = std::min(y1, s.height);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t rgb = ColourRgb(colour) | 0xFF000000u;
    for (int y = y0; y < y1; ++y) {
        const int top = (s.height - 1 - y) * s.scale;
        for (int dy = 0; dy < s.scale; ++dy) {
            auto* row = reinterpret_cast<std::uint32_t*>(s.image.scanLine(top + dy));
            std::fill(row + x0 * s.scale, row + x1 * s.scale, rgb);
        }
    }
}

int PresentationSpace::AverageCharWidth() const { return QFontMetrics(ProgramFont()).averageCharWidth(); }
int PresentationSpace::EmHeight() const { return QFontMetrics(ProgramFont()).height(); }
int PresentationSpace::TextWidth(std::string_view text) const {
    return QFontMetrics(ProgramFont()).horizontalAdvance(FromUtf8(text));
}

std::uint32_t PresentationSpace::PixelAt(int x, int y) const {
    std::lock_guard lock(impl_->mutex);
    const Impl& s = *impl_;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    const auto* row = reinterpret_cast<const std::uint32_t*>(s.image.constScanLine((s.height - 1 - y) * s.scale));
    return row[x * s.scale] & 0xFFFFFF;
}

std::vector<std::uint32_t> PresentationSpace::Snapshot() const {
    std::lock_guard lock(impl_->mutex);
    const QImage& img = impl_->image;
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        out.insert(out.end(), row, row + img.width());
    }
    return out;
}

bool PresentationSpace::SavePng(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->image.isNull() && impl_->image.save(QString::fromStdString(path), "PNG");
}

bool LoadPngPixels(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels) {
    QImage img;
    if (!img.load(QString::fromStdString(path), "PNG")) return false;
    img = img.convertToFormat(QImage::Format_RGB32);
    width = img.width();
    height = img.height();
    pixels.clear();
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
    }
    return true;
}

}  // namespace hh::platform
