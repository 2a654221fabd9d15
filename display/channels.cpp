// The channel animation: a sodium and a potassium channel near the plot's
// lower right corner whose gates move with m, h and n. Combs slide one pixel
// at a time by repainting only their vertical edges; the sodium channel's bar
// is erased and drawn again at its new angle. Plot pixels, y upwards.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "display/display.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using platform::CLR_BLACK;
using platform::CLR_YELLOW;

namespace {

std::int32_t Px(double v) { return static_cast<std::int32_t>(Round(static_cast<long double>(v))); }

void LineOnSurface(PresentationSpace* surface, Point from, Point to) {
    surface->Move(from);
    surface->Line(to);
}

// A polygon filled in its colour together with its outline pixels.
void FillShape(PresentationSpace* surface, const Point* points, std::size_t count, int colour) {
    if (!surface || count == 0) return;
    surface->SetColor(colour);
    surface->FillPolygon(points, count, colour);
    surface->Move(points[count - 1]);
}

}  // namespace

// ---------------------------------------------------------------- GateComb

void GateComb::SetGeometry(Variant v, double x0, double y0, double toothThickness, double gap, double toothLength,
                           double spineWidth, int colour) {
    variant_ = v;
    x0_ = x0;
    y0_ = y0;
    toothThickness_ = toothThickness;
    gap_ = gap;
    toothLength_ = toothLength;
    spineWidth_ = spineWidth;
    colour_ = colour;
}

void GateComb::BuildVertices() {
    const double t = toothThickness_, g = gap_, L = toothLength_, w = spineWidth_;
    const int teeth = variant_ == ThreeTooth ? 3 : 4;
    // Each coordinate is rounded on its own; vertices on the same line share the value.
    const std::int32_t xFree = Px(x0_);
    const std::int32_t xSpineLeft = Px(x0_ + L);
    const std::int32_t xSpineRight = Px(x0_ + L + w);
    // Top and bottom edge of tooth k (0 = topmost): y0 + k(t + g) and y0 + (k+1)t + kg.
    auto toothTop = [&](int k) { return Px(y0_ + k * t + k * g); };
    auto toothBottom = [&](int k) { return Px(y0_ + (k + 1) * t + k * g); };

    std::size_t i = 0;
    auto put = [&](std::int32_t x, std::int32_t y) { vertices_[i++] = {x, y}; };
    const std::int32_t top = toothTop(0);
    const std::int32_t bottom = toothBottom(teeth - 1);
    put(xFree, top);
    put(xSpineRight, top);
    put(xSpineRight, bottom);
    put(xFree, bottom);
    // From the lowest tooth up: its free end, its upper side, the spine's left
    // side along the gap above it, the lower side of the next tooth.
    for (int k = teeth - 1; k >= 1; --k) {
        put(xFree, toothTop(k));
        put(xSpineLeft, toothTop(k));
        put(xSpineLeft, toothBottom(k - 1));
        put(xFree, toothBottom(k - 1));
    }
    put(xFree, top);
    vertexCount_ = static_cast<std::uint8_t>(i);
}

void GateComb::Fill() { FillShape(surface_, vertices_.data(), vertexCount_, colour_); }

// The left-facing edges, between vertices 2j and 2j + 1 (1-based, j ≥ 2),
// in one colour: a tooth's free end, whole, or the spine's left side along a
// gap. The gap's end rows belong to the teeth above and below it, where the
// column lies inside the comb, so they are left out.
void GateComb::PaintLeftEdges(int colour) const {
    surface_->SetColor(colour);
    for (int j = 2; j <= vertexCount_ / 2; ++j) {
        const Point a = vertices_[static_cast<std::size_t>(2 * j - 1)];
        const Point b = vertices_[static_cast<std::size_t>(2 * j)];
        if (a.x == vertices_[0].x) {
            LineOnSurface(surface_, a, b);
            continue;
        }
        const int step = b.y > a.y ? 1 : -1;
        const Point from{a.x, a.y + step};
        const Point to{b.x, b.y - step};
        if ((to.y - from.y) * step < 0) continue;  // teeth touch: no gap row
        LineOnSurface(surface_, from, to);
    }
}

// A comb this far from the plot origin lies outside any client, so a slide
// further out shows nothing more. The bound keeps the one-pixel slide short
// when a run's gate values grow without limit or become infinite.
constexpr std::int64_t kSlideLimit = 16384;

void GateComb::SlideTo(double targetX) {
    if (vertexCount_ == 0) return;
    const std::int64_t target = std::clamp(Round(static_cast<long double>(targetX)), -kSlideLimit, kSlideLimit);
    const std::int64_t position = vertices_[0].x;
    auto shift = [&](std::int64_t dx) {
        for (std::size_t i = 0; i < vertexCount_; ++i) vertices_[i].x = static_cast<std::int32_t>(vertices_[i].x + dx);
    };
    if (!surface_) {
        shift(target - position);
        return;
    }
    // Vertices 2 and 3 bound the spine's right side, the left-facing edges
    // the rest; only the columns that enter or leave the comb are painted.
    if (target > position) {
        for (std::int64_t k = 0; k < target - position; ++k) {
            PaintLeftEdges(CLR_BLACK);
            shift(1);
            surface_->SetColor(colour_);
            LineOnSurface(surface_, vertices_[1], vertices_[2]);
        }
    } else {
        for (std::int64_t k = 0; k < position - target; ++k) {
            surface_->SetColor(CLR_BLACK);
            LineOnSurface(surface_, vertices_[1], vertices_[2]);
            shift(-1);
            PaintLeftEdges(colour_);
        }
    }
}

// ---------------------------------------------------------------- channels

void Channel::Place(int x, int y, int stub, int pore, int wall) {
    X = x;
    Y = y;
    stubLength = static_cast<std::int16_t>(stub);
    poreWidth = std::fabs(static_cast<double>(pore));
    wallHeight = -wall;
    DrawWalls();
}

// The comb, filled with its free end at the pore's left wall, then slid open by the gate's value.
void Channel::PlaceComb(GateComb::Variant v, double gapFactor, double gate, int colour) {
    comb.SetGeometry(v, X, Y + 0.3 * wallHeight, 0.1 * wallHeight, gapFactor * wallHeight, poreWidth, poreWidth / 5,
                     colour);
    comb.BuildVertices();
    comb.Fill();
    MoveGate(gate);
}

void Channel::MoveGate(double gate) {
    fraction = gate;
    comb.SlideTo(X + fraction * poreWidth);
}

void Channel::DrawWalls() {
    if (!surface) return;
    const double s = stubLength, H = wallHeight, X1 = X + poreWidth;
    surface->SetColor(CLR_YELLOW);
    auto polyline = [this](Point first, Point p1, Point p2) {
        surface->Move(first);
        const Point rest[2] = {p1, p2};
        surface->PolyLine(rest, 2);
    };
    polyline({Px(X - s), Px(Y + 1)}, {Px(X - 1), Px(Y + 1)}, {Px(X - 1), Px(Y + 1 + H)});
    polyline({Px(X - s), Px(Y - 5)}, {Px(X - 7), Px(Y - 5)}, {Px(X - 7), Px(Y + 1 + H)});
    polyline({Px(X1 + s), Px(Y + 1)}, {Px(X1 - 1), Px(Y + 1)}, {Px(X1 - 1), Px(Y + 1 + H)});
    polyline({Px(X1 + s), Px(Y - 5)}, {Px(X1 + 5), Px(Y - 5)}, {Px(X1 + 5), Px(Y + 1 + H)});
}

void SodiumChannelType::Init(int x, int y, int stub, int pore, int wall, double m, double h, int mColour,
                             int hColour) {
    Place(x, y, stub, pore, wall);
    PlaceComb(GateComb::ThreeTooth, 0.15, m, mColour);
    barAngle = h * 90;
    barColour = hColour;
    barThickness = 0.1 * wallHeight;
    DrawBar(barColour, barAngle);
}

void SodiumChannelType::Update(double m, double h) {
    const double oldAngle = barAngle;
    barAngle = h * 90;
    MoveGate(m);
    DrawBar(CLR_BLACK, oldAngle);
    DrawBar(barColour, barAngle);
}

void SodiumChannelType::DrawBar(int colour, double angle) const {
    DrawGateBar(surface, colour, angle, barThickness, poreWidth, Y, X);
}

void PotassiumChannelType::Init(int x, int y, int stub, int pore, int wall, double n, int nColour) {
    Place(x, y, stub, pore, wall);
    PlaceComb(GateComb::FourTooth, 0.1, n, nColour);
}

void PotassiumChannelType::Update(double n) { MoveGate(n); }

void DrawGateBar(PresentationSpace* ps, int colour, double angle, double thickness, double length, double hingeY, double hingeX) {
    const double r = angle * std::numbers::pi / 180;
    const double s = std::fabs(std::sin(r));
    const double c = std::fabs(std::cos(r));
    const std::int32_t dxL = Px(length * c), dyL = Px(length * s);
    const std::int32_t dxT = Px(thickness * s), dyT = Px(thickness * c);
    const Point p0{Px(hingeX), Px(hingeY)};
    const Point p1{p0.x + dxL, p0.y + dyL};
    const Point p2{p1.x - dxT, p1.y + dyT};
    const Point p3{p0.x - dxT, p0.y + dyT};
    const Point bar[5] = {p0, p1, p2, p3, p0};
    FillShape(ps, bar, 5, colour);
}

}  // namespace hh::display
