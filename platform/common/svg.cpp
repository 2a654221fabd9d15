// The SVG writer: pixel coordinates with y upwards become SVG's y downwards;
// a line through pixel centres, a rectangle over its pixels, text on its
// baseline with the advance the surface measured.
#include "platform/common/svg.hpp"

#include <cstdio>

namespace hh::platform {
namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The mask limits the value to six hex digits, so that with '#' and the terminator it fills the
// eight bytes exactly: 0x0000FF gives "#0000ff".
std::string Colour(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// Works byte by byte. The unsigned comparison lets the bytes of multi-byte UTF-8 characters (0x80
// and up) through; where char is signed they would otherwise count as negative and be dropped.
// Tabs and line breaks are dropped too.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters have no place in XML text.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// The set and skipped pixels of the surface's line patterns.
const char* DashArray(LineStyle style) {
    switch (style) {
        case LineStyle::Dash: return "8 4";
        case LineStyle::Dot: return "2 3";
        case LineStyle::DashDot: return "8 3 2 3";
        case LineStyle::Solid: break;
    }
    // Null for Solid makes Document leave the dash attribute out.
    return nullptr;
}

}  // namespace

void SvgRecorder::PolyLine(const std::vector<PointF>& points, std::uint32_t rgb, LineStyle style, int width) {
    // At least two points are also what front() and begin() + 1 below rely on, and back() in a
    // later call.
    if (points.size() < 2) return;
    Shape s{Shape::Line, points, rgb, style, width, {}, 0, 0};
    // A polyline drawn in batches continues the one before: one element.
    if (!shapes_.empty()) {
        // Only the newest shape may be extended: joining an older one would move the new stretch
        // beneath whatever was drawn in between.
        Shape& last = shapes_.back();
        if (last.kind == Shape::Line && last.rgb == rgb && last.style == style && last.width == width &&
            last.points.back().x == points.front().x && last.points.back().y == points.front().y) {
            // The shared point is skipped: (0,0) (10,5) followed by (10,5) (20,0) is kept as three
            // points. In one element the dashes run on across the joint and its corner is rounded.
            last.points.insert(last.points.end(), points.begin() + 1, points.end());
            return;
        }
    }
    shapes_.push_back(std::move(s));
}

void SvgRecorder::Polygon(const std::vector<PointF>& points, std::uint32_t rgb) {
    if (points.empty()) return;
    shapes_.push_back(Shape{Shape::Fill, points, rgb, LineStyle::Solid, 1, {}, 0, 0});
}

void SvgRecorder::Rect(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    // The upper bounds are exclusive, so equal bounds cover no pixel.
    if (x0 >= x1 || y0 >= y1) return;
    shapes_.push_back(Shape{Shape::Box, {{double(x0), double(y0)}, {double(x1), double(y1)}}, rgb, LineStyle::Solid, 1, {}, 0, 0});
}

void SvgRecorder::Text(Point p, std::string_view text, std::uint32_t rgb, double fontPixels, int advance) {
    shapes_.push_back(Shape{Shape::Words, {{double(p.x), double(p.y)}}, rgb, LineStyle::Solid, 1, std::string(text), fontPixels, advance});
}

std::string SvgRecorder::Document(int clientWidth, int clientHeight, double viewWidth, double viewHeight, int width,
                                  int height, const std::function<std::uint32_t(std::uint32_t)>& colour) const {
    const auto shown = [&colour](std::uint32_t rgb) { return Colour(colour ? colour(rgb) : rgb); };
    const double H = clientHeight;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox starts at H - viewHeight to keep the lower part of the client: with H 400 and
    // viewHeight 300 it spans y 100 to 400, the bottom edge.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 " + Number(H - viewHeight) + " " +
           Number(viewWidth) + " " + Number(viewHeight) + "\">\n";
    (void)clientWidth;
    for (const Shape& s : shapes_) {
        switch (s.kind) {
            case Shape::Box:
                // y1, the exclusive upper bound, becomes the top edge: y0 10, y1 30 and H 100 give
                // y 70 and height 20.
                out += "<rect x=\"" + Number(s.points[0].x) + "\" y=\"" + Number(H - s.points[1].y) + "\" width=\"" +
                       Number(s.points[1].x - s.points[0].x) + "\" height=\"" +
                       Number(s.points[1].y - s.points[0].y) + "\" fill=\"" + shown(s.rgb) + "\"/>\n";
                break;
            case Shape::Line:
            case Shape::Fill: {
                std::string points;
                // Half a pixel moves each point to its pixel's centre: (0, 0) with H 100 becomes
                // (0.5, 99.5).
                for (const PointF& p : s.points)
                    points += (points.empty() ? "" : " ") + Number(p.x + 0.5) + "," + Number(H - p.y - 0.5);
                if (s.kind == Shape::Fill) {
                    // The stroke in the fill's colour adds half a pixel all round, covering the
                    // outline pixels that a fill through pixel centres would cut in half.
                    out += "<polygon points=\"" + points + "\" fill=\"" + shown(s.rgb) + "\" stroke=\"" +
                           shown(s.rgb) + "\" stroke-width=\"1\"/>\n";
                } else {
                    // Without fill="none" SVG would fill the area the line encloses with black.
                    out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + shown(s.rgb) +
                           "\" stroke-width=\"" + std::to_string(s.width) + "\" stroke-linejoin=\"round\"";
                    if (const char* dash = DashArray(s.style)) out += std::string(" stroke-dasharray=\"") + dash + "\"";
                    out += "/>\n";
                }
                break;
            }
            case Shape::Words:
                // No half pixel here, since the baseline lies on the lower edge of its pixel row.
                // xml:space keeps leading and repeated spaces.
                out += "<text x=\"" + Number(s.points[0].x) + "\" y=\"" + Number(H - s.points[0].y) +
                       "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"" + Number(s.fontPixels) +
                       "\" fill=\"" + shown(s.rgb) + "\" xml:space=\"preserve\"";
                // Holds the text to its measured length even when the viewer substitutes another
                // font; without a positive advance the viewer's own spacing applies.
                if (s.advance > 0)
                    out += " textLength=\"" + std::to_string(s.advance) + "\" lengthAdjust=\"spacingAndGlyphs\"";
                out += ">" + Escaped(s.text) + "</text>\n";
                break;
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace hh::platform
