#pragma once
// A picture in SVG made from what a surface draws: the surface hands every
// primitive to an SvgRecorder (PresentationSpace::SetRecorder), which writes
// them as vector shapes and text, so that the picture stays sharp at any size.
#include "platform/platform.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hh::platform {

class SvgRecorder : public DrawingRecorder {
public:
    void PolyLine(const std::vector<PointF>& points, std::uint32_t rgb, LineStyle style, int width) override;
    void Polygon(const std::vector<PointF>& points, std::uint32_t rgb) override;
    void Rect(int x0, int y0, int x1, int y1, std::uint32_t rgb) override;
    void Text(Point p, std::string_view text, std::uint32_t rgb, double fontPixels, int advance) override;

    // The document: the surface's client of clientWidth × clientHeight pixels,
    // its lower left viewWidth × viewHeight of them shown at width × height;
    // each colour through `colour` (none: as drawn).
    std::string Document(int clientWidth, int clientHeight, double viewWidth, double viewHeight, int width, int height,
                         const std::function<std::uint32_t(std::uint32_t)>& colour = {}) const;
    std::size_t Size() const { return shapes_.size(); }

private:
    struct Shape {
        enum Kind { Line, Fill, Box, Words } kind;
        std::vector<PointF> points;  // Box: two corners
        std::uint32_t rgb = 0;
        LineStyle style = LineStyle::Solid;
        int width = 1;
        std::string text;
        double fontPixels = 0;
        int advance = 0;
    };
    std::vector<Shape> shapes_;
};

}  // namespace hh::platform
