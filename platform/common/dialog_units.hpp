#pragma once
// Dialog templates' units in pixels, the same on every platform: a quarter
// of the character width across, an eighth of the font height up, origin at
// the lower left of the dialog.
#include "platform/platform.hpp"

#include <algorithm>
#include <cmath>

namespace hh::platform {

// Where a control lies in its dialog, in pixels from the dialog's top left.
struct PixelRect {
    int x, y, w, h;
};

struct DialogUnits {
    double xu, yu;  // pixels per unit across and up

    // Entry fields hold numbers: a character of the template is at least as
    // wide as a digit, so that "-115.00" fits where it was meant to.
    static DialogUnits ForFont(int averageCharWidth, int digitWidth, int fontHeight) {
        return {std::max(averageCharWidth, digitWidth) / 4.0, fontHeight / 8.0};
    }
    int px(int du) const { return int(std::lround(du * xu)); }
    int py(int du) const { return int(std::lround(du * yu)); }

    // Control c in a dialog dialogHeight units high.
    PixelRect Control(const ControlTemplate& c, int dialogHeight) const {
        const int x0 = px(c.x), y0 = py(dialogHeight) - py(c.y + c.cy);
        return {x0, y0, px(c.x + c.cx) - x0, py(c.y + c.cy) - py(c.y)};
    }
};

}  // namespace hh::platform
