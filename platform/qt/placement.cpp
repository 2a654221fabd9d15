// Where a stored frame placement goes on the screens. No toolkit here: the
// rule is plain arithmetic, done in 64 bits so that no input overflows.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/platform.hpp"

namespace hh::platform {
namespace {

using I64 = std::int64_t;

struct Box {
    I64 x0, y0, x1, y1;  // x0 ≤ x < x1, y0 ≤ y < y1
    bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

Box BoxOf(const ScreenRect& r) {
    const I64 w = std::max(0, r.width), h = std::max(0, r.height);
    return {r.x, r.y, I64(r.x) + w, I64(r.y) + h};
}

int ToInt(I64 v) {
    return static_cast<int>(std::clamp<I64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

ScreenRect FitFramePlacement(const Placement& p, int defaultWidth, int defaultHeight,
                             const std::vector<ScreenRect>& screens, const ScreenRect& primary) {
    std::vector<Box> boxes;
    for (const ScreenRect& s : screens)
        if (s.width > 0 && s.height > 0) boxes.push_back(BoxOf(s));
    if (boxes.empty()) boxes.push_back(BoxOf(primary));
    Box all = boxes.front();
    for (const Box& b : boxes) {
        all.x0 = std::min(all.x0, b.x0);
        all.y0 = std::min(all.y0, b.y0);
        all.x1 = std::max(all.x1, b.x1);
        all.y1 = std::max(all.y1, b.y1);
    }
    // y upwards from the primary screen's bottom edge to the window system's top-left.
    const I64 bottom = I64(primary.y) + std::max(0, primary.height);
    auto place = [&](I64 x, I64 yUp, I64 w, I64 h) -> Box { return {x, bottom - yUp - h, x + w, bottom - yUp}; };

    I64 w = p.width, h = p.height;
    const bool sizeFits = w > 0 && h > 0 && w <= std::min<I64>(all.x1 - all.x0, kMaxWindowSide) &&
                          h <= std::min<I64>(all.y1 - all.y0, kMaxWindowSide);
    if (!sizeFits) {
        w = std::clamp(defaultWidth, 1, kMaxWindowSide);
        h = std::clamp(defaultHeight, 1, kMaxWindowSide);
    }
    Box r = place(sizeFits ? p.x : 50, sizeFits ? p.y : 50, w, h);
    if (sizeFits && std::none_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.Overlaps(r); }))
        r = place(50, 50, w, h);
    return {ToInt(r.x0), ToInt(r.y0), ToInt(w), ToInt(h)};
}

}  // namespace hh::platform
