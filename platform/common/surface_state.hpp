#pragma once
// What every platform's drawing surface keeps the same way: the lock, the
// size, the view matrix, colour, mix and current position. The platform's
// PresentationSpace::Impl derives from it and adds its pixel buffer.
#include "platform/common/raster.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace hh::platform {

// `mutex` guards every member, and the platform's buffer too.
struct SurfaceState {
    mutable std::mutex mutex;
    int width = 0;   // client pixels
    int height = 0;
    int scale = 1;   // device pixels per client pixel
    ViewMatrix matrix;
    int colour = CLR_WHITE;
    Mix mix = Mix::Overpaint;
    LineStyle lineStyle = LineStyle::Solid;
    Point current{0, 0};  // world coordinates, transformed when used
    int lineWidth = 1;       // client pixels, overpainted lines
    double textScale = 1;    // of the default font
    DrawingRecorder* recorder = nullptr;
};

namespace surface {

// A new size in client pixels at `scale` device pixels per client pixel,
// held to kMaxSurfaceSide device pixels a side and kMaxSurfacePixels in all
// (a larger client shows black beyond it). The buffer is the platform's.
inline void SetSizeHeld(SurfaceState& s, int width, int height, int scale) {
    s.scale = scale;
    s.width = std::clamp(width, 0, kMaxSurfaceSide / scale);
    s.height = std::clamp(height, 0, kMaxSurfaceSide / scale);
    if (s.width > 0 && std::int64_t(s.width) * s.height * scale * scale > kMaxSurfacePixels)
        s.height = int(kMaxSurfacePixels / (std::int64_t(s.width) * scale * scale));
}

// The colour table; CLR_BACKGROUND is the platform's window background.
inline std::uint32_t TableRgb(int colour, std::uint32_t background) {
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
        // The accessible palette (Okabe-Ito).
        case CLR_ORANGE: return 0xE69F00;
        case CLR_SKYBLUE: return 0x56B4E9;
        case CLR_BLUISHGREEN: return 0x009E73;
        case CLR_SOFTYELLOW: return 0xF0E442;
        case CLR_DEEPBLUE: return 0x0072B2;
        case CLR_VERMILION: return 0xD55E00;
        case CLR_REDDISHPURPLE: return 0xCC79A7;
        case CLR_BACKGROUND: return background;
        default: return 0xFFFFFF;  // unknown indexes draw in the foreground colour
    }
}

// Provided by each platform; called with the lock held.
SurfaceState& State(PresentationSpace::Impl& s);
raster::Target TargetOf(PresentationSpace::Impl& s);
// The glyphs of non-empty text in the current colour, their baseline on the
// lower edge of client row d.y from column d.x; nothing without a buffer.
void DrawGlyphs(PresentationSpace::Impl& s, Point d, std::string_view text);
// The pixel size of the font text is drawn in now (textScale included).
double FontPixels(const PresentationSpace::Impl& s);
// The font's metrics at the surface's text scale, pixels.
int AverageCharWidthOf(const PresentationSpace::Impl& s);
int EmHeightOf(const PresentationSpace::Impl& s);
int TextAdvance(const PresentationSpace::Impl& s, std::string_view text);

}  // namespace surface
}  // namespace hh::platform
