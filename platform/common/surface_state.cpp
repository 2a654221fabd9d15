// The drawing surface's calls that are the same on every platform: state,
// lines, areas and text placed through the platform's buffer and font.
#include <cstddef>

#include "platform/common/surface_state.hpp"

namespace hh::platform {

namespace {
SurfaceState& S(const PresentationSpace& ps) { return surface::State(ps.impl()); }

// Text with its baseline from p (world units); the current position moves on
// by the text's advance, taken back to world units. With the lock held.
void DrawTextAt(const PresentationSpace& ps, Point p, std::string_view text) {
    SurfaceState& s = S(ps);
    s.current = p;
    if (!text.empty()) surface::DrawGlyphs(ps.impl(), raster::Transform(s.matrix, p), text);
    if (s.matrix.m11 != 0) s.current.x = p.x + std::int32_t(std::int64_t(ps.TextWidth(text)) * 65536 / s.matrix.m11);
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

void PresentationSpace::Move(Point p) {
    std::lock_guard lock(S(*this).mutex);
    S(*this).current = p;
}

void PresentationSpace::Line(Point to) { PolyLine(&to, 1); }

void PresentationSpace::PolyLine(const Point* points, std::size_t count) {
    SurfaceState& s = S(*this);
    std::lock_guard lock(s.mutex);
    raster::Target t = surface::TargetOf(impl());
    raster::PolyLine(t, s.matrix, s.current, s.mix, ColourRgb(s.colour), points, count, s.lineStyle);
}

void PresentationSpace::FillPolygon(const Point* points, std::size_t count, int colour) {
    SurfaceState& s = S(*this);
    std::lock_guard lock(s.mutex);
    raster::Target t = surface::TargetOf(impl());
    raster::FillPolygon(t, s.matrix, s.mix, ColourRgb(colour), points, count);
}

void PresentationSpace::CharStringAt(Point p, std::string_view text) {
    std::lock_guard lock(S(*this).mutex);
    DrawTextAt(*this, p, text);
}

void PresentationSpace::CharString(std::string_view text) {
    std::lock_guard lock(S(*this).mutex);
    DrawTextAt(*this, S(*this).current, text);
}

void PresentationSpace::FillRect(int x0, int y0, int x1, int y1, int colour) {
    std::lock_guard lock(S(*this).mutex);
    raster::Target t = surface::TargetOf(impl());
    raster::FillRect(t, x0, y0, x1, y1, ColourRgb(colour));
}

}  // namespace hh::platform
