// A settings file's frame placement on several screen layouts: the first
// byte picks the layout, the rest is the file. An accepted placement either
// goes where the file says, when its size fits the screens and it overlaps
// one of them, or to (50, 50), with the default size when its own does not
// fit; no size the window system cannot take comes out, and nothing
// overflows on the way (the sanitizers watch the arithmetic).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using hh::platform::Placement;
using hh::platform::ScreenRect;

struct Layout {
    std::vector<ScreenRect> screens;  // the first is the primary screen
};

const Layout kLayouts[] = {
    {{{0, 0, 1024, 768}}},
    {{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}},       // side by side, of different heights
    {{{0, 0, 800, 600}, {-1600, -300, 1600, 900}}},      // one to the left and above
    {{{0, 0, 320, 240}}},                                // smaller than the default size
    {{{100, 50, 1024, 768}}},                            // a primary screen away from the origin
    {{{-2147483647, -2147483647, 2147483647, 2147483647}, {0, 0, 2147483647, 2147483647}}},
    {{}},                                                // the desktop reports no screen
};

std::string Describe(const Placement& p, const ScreenRect& r) {
    return "placement " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.width) + " " +
           std::to_string(p.height) + " -> " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
           std::to_string(r.width) + " " + std::to_string(r.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Layout& layout = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    hh::settings::SettingsFileValues values;
    try {
        values = hh::settings::ParseSettingsText(text, "fuzz.hxl");
    } catch (const hh::ParseError&) {
        return 0;
    }
    const Placement& p = values.placement;
    const ScreenRect primary = layout.screens.empty() ? ScreenRect{0, 0, 800, 600} : layout.screens.front();
    const int defaultWidth = 400, defaultHeight = 380;
    const ScreenRect r = hh::platform::FitFramePlacement(p, defaultWidth, defaultHeight, layout.screens, primary);
    const std::string what = Describe(p, r);

    HH_FUZZ_CHECK(r.width >= 1 && r.width <= hh::platform::kMaxWindowSide, what);
    HH_FUZZ_CHECK(r.height >= 1 && r.height <= hh::platform::kMaxWindowSide, what);

    // The box around the screens (the primary screen when there is none).
    std::vector<ScreenRect> screens = layout.screens;
    if (screens.empty()) screens.push_back(primary);
    std::int64_t x0 = screens[0].x, y0 = screens[0].y, x1 = x0 + screens[0].width, y1 = y0 + screens[0].height;
    for (const ScreenRect& s : screens) {
        x0 = std::min<std::int64_t>(x0, s.x);
        y0 = std::min<std::int64_t>(y0, s.y);
        x1 = std::max<std::int64_t>(x1, std::int64_t(s.x) + s.width);
        y1 = std::max<std::int64_t>(y1, std::int64_t(s.y) + s.height);
    }
    const bool sizeFits = p.width > 0 && p.height > 0 && p.width <= x1 - x0 && p.height <= y1 - y0 &&
                          p.width <= hh::platform::kMaxWindowSide && p.height <= hh::platform::kMaxWindowSide;
    if (!sizeFits) {
        HH_FUZZ_CHECK(r.width == defaultWidth && r.height == defaultHeight, what);
    } else {
        HH_FUZZ_CHECK(r.width == p.width && r.height == p.height, what);
    }

    // Back in the placement's own coordinates (y upwards from the primary
    // screen's bottom), as the window reports its placement.
    const std::int64_t yUp = std::int64_t(primary.y) + primary.height - (std::int64_t(r.y) + r.height);
    const bool atFallback = r.x == 50 && yUp == 50;
    const bool asStored = r.x == p.x && yUp == p.y && sizeFits;
    HH_FUZZ_CHECK(atFallback || asStored, what);
    if (asStored && !atFallback) {
        bool overlaps = false;
        for (const ScreenRect& s : screens)
            overlaps = overlaps || (std::int64_t(r.x) < std::int64_t(s.x) + s.width && s.x < std::int64_t(r.x) + r.width &&
                                    std::int64_t(r.y) < std::int64_t(s.y) + s.height && s.y < std::int64_t(r.y) + r.height);
        HH_FUZZ_CHECK(overlaps, what);
    }
    return 0;
}
