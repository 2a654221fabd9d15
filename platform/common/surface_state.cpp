// The drawing surface's calls that are the same on every platform: state,
// lines, areas and text placed through the platform's buffer and font.
#include <cstddef>

#include "platform/common/surface_state.hpp"

#include <cmath>
#include <vector>

namespace hh::platform {

namespace {
// Carries out a presentation space's drawing calls by reading or changing its state under a mutex
// and passing the pixels to the shared raster code or the platform's glyph routines. Colour, mix,
// line style and matrix stay in force until set again, while the current position is handed on
// from Move to lines and text. World coordinates pass through the matrix on their way to client
// pixels; FillRect takes client pixels directly. A recorder, when set, receives the drawing as
// shapes and text besides the pixels.
SurfaceState& S(const PresentationSpace& ps) { return surface::State(ps.impl()); }

// A point through the view matrix without rounding (for a recorder).
PointF TransformExact(const ViewMatrix& m, Point p) {
    // Matrix factors count 65536 as 1, while the offsets are whole pixels. With m11 = 32768, m21 =
    // 0 and m31 = 10, x = 5 gives 12.5 here, where raster::Transform rounds to 13.
    return {(double(p.x) * m.m11 + double(p.y) * m.m21) / 65536.0 + m.m31,
            (double(p.x) * m.m12 + double(p.y) * m.m22) / 65536.0 + m.m32};
}

// Text with its baseline from p (world units); the current position moves on
// by the text's advance, taken back to world units. With the lock held.
void DrawTextAt(const PresentationSpace& ps, Point p, std::string_view text) {
    SurfaceState& s = S(ps);
    // Set before the advance is added, so the position is p even when m11 is 0 and no advance can
    // be worked out.
    s.current = p;
    if (!text.empty()) surface::DrawGlyphs(ps.impl(), raster::Transform(s.matrix, p), text);
    if (s.recorder && !text.empty())
        s.recorder->Text(raster::Transform(s.matrix, p), text, ColourRgb(s.colour), surface::FontPixels(ps.impl()),
                         surface::TextAdvance(ps.impl(), text));
    // The advance is in pixels, so it is divided by the horizontal factor: 30 pixels at m11 =
    // 32768 are 60 world units. The product needs 64 bits, as an advance of 32768 would already
    // overflow 32. Only x moves on.
    if (s.matrix.m11 != 0) s.current.x = p.x + std::int32_t(std::int64_t(surface::TextAdvance(ps.impl(), text)) * 65536 / s.matrix.m11);
}
}  // namespace

int PresentationSpace::Width() const {
    std::lock_guard lock(S(*this).mutex);
    return S(*this).width;
}
int PresentationSpace::Height() const {
    std::lock_guard lock(S(*this).mutex);
    return S(*this).height;
}
int PresentationSpace::DeviceScale() const {
    std::lock_guard lock(S(*this).mutex);
    return S(*this).scale;
}

void PresentationSpace::SetDefaultViewMatrix(const ViewMatrix& m) {
    std::lock_guard lock(S(*this).mutex);
    // The current position is kept in world units, so after a change the next line starts where
    // the new matrix puts that point.
    S(*this).matrix = m;
}
ViewMatrix PresentationSpace::DefaultViewMatrix() const {
    std::lock_guard lock(S(*this).mutex);
    return S(*this).matrix;
}
void PresentationSpace::SetColor(int colour) {
    std::lock_guard lock(S(*this).mutex);
    S(*this).colour = colour;
}
void PresentationSpace::SetLineStyle(LineStyle style) {
    std::lock_guard lock(S(*this).mutex);
    S(*this).lineStyle = style;
}
void PresentationSpace::SetMix(Mix mix) {
    std::lock_guard lock(S(*this).mutex);
    S(*this).mix = mix;
}

int PresentationSpace::AverageCharWidth() const {
    std::lock_guard lock(S(*this).mutex);
    return surface::AverageCharWidthOf(impl());
}
int PresentationSpace::EmHeight() const {
    std::lock_guard lock(S(*this).mutex);
    return surface::EmHeightOf(impl());
}
int PresentationSpace::TextWidth(std::string_view text) const {
    std::lock_guard lock(S(*this).mutex);
    return surface::TextAdvance(impl(), text);
}

void PresentationSpace::SetLineWidth(int width) {
    std::lock_guard lock(S(*this).mutex);
    // A width of 0 or less becomes 1, and 16 is the widest pen.
    S(*this).lineWidth = std::clamp(width, 1, 16);
}
void PresentationSpace::SetTextScale(double factor) {
    std::lock_guard lock(S(*this).mutex);
    // NaN would pass through clamp, since it compares false with both bounds; it and the
    // infinities give 1.0 instead.
    S(*this).textScale = std::isfinite(factor) ? std::clamp(factor, 0.5, 8.0) : 1.0;
}
void PresentationSpace::SetRecorder(DrawingRecorder* recorder) {
    std::lock_guard lock(S(*this).mutex);
    // Only the pointer is kept: the recorder must stay alive until it is replaced or set to null,
    // which stops the recording.
    S(*this).recorder = recorder;
}

void PresentationSpace::Move(Point p) {
    std::lock_guard lock(S(*this).mutex);
    S(*this).current = p;
}

// Takes no lock itself, since PolyLine does.
void PresentationSpace::Line(Point to) { PolyLine(&to, 1); }

void PresentationSpace::PolyLine(const Point* points, std::size_t count) {
    SurfaceState& s = S(*this);
    std::lock_guard lock(s.mutex);
    raster::Target t = surface::TargetOf(impl());
    // Recording comes first because raster::PolyLine moves s.current to the last point, and the
    // start of the line would be lost. The recorder is not told the mix, so an XOR line would look
    // painted to it and is left out.
    if (s.recorder && s.mix == Mix::Overpaint && count > 0) {
        std::vector<PointF> line{TransformExact(s.matrix, s.current)};
        for (std::size_t i = 0; i < count; ++i) line.push_back(TransformExact(s.matrix, points[i]));
        s.recorder->PolyLine(line, ColourRgb(s.colour), s.lineStyle, s.lineWidth);
    }
    const int width = s.mix == Mix::Overpaint ? s.lineWidth : 1;
    raster::PolyLine(t, s.matrix, s.current, s.mix, ColourRgb(s.colour), points, count, s.lineStyle, width);
}

// Uses the colour given, not the current one, and leaves the current position alone. The last
// point is joined to the first, so callers need not repeat it.
void PresentationSpace::FillPolygon(const Point* points, std::size_t count, int colour) {
    SurfaceState& s = S(*this);
    std::lock_guard lock(s.mutex);
    raster::Target t = surface::TargetOf(impl());
    if (s.recorder && s.mix == Mix::Overpaint && count > 0) {
        std::vector<PointF> shape;
        for (std::size_t i = 0; i < count; ++i) shape.push_back(TransformExact(s.matrix, points[i]));
        s.recorder->Polygon(shape, ColourRgb(colour));
    }
    raster::FillPolygon(t, s.matrix, s.mix, ColourRgb(colour), points, count);
}

void PresentationSpace::CharStringAt(Point p, std::string_view text) {
    std::lock_guard lock(S(*this).mutex);
    DrawTextAt(*this, p, text);
}

void PresentationSpace::CharString(std::string_view text) {
    std::lock_guard lock(S(*this).mutex);
    // The position is passed by value and moved on by the advance, so successive calls set their
    // texts one after another.
    DrawTextAt(*this, S(*this).current, text);
}

void PresentationSpace::FillRect(int x0, int y0, int x1, int y1, int colour) {
    std::lock_guard lock(S(*this).mutex);
    raster::Target t = surface::TargetOf(impl());
    // Recorded in either mix, because the fill below always overpaints. The corners go out
    // unclipped, with x1 and y1 excluded: 0, 0, 10, 5 covers columns 0 to 9 and rows 0 to 4.
    if (S(*this).recorder) S(*this).recorder->Rect(x0, y0, x1, y1, ColourRgb(colour));
    raster::FillRect(t, x0, y0, x1, y1, ColourRgb(colour));
}

}  // namespace hh::platform
