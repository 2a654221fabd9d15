// The readout strip: one line under the plot with the values of a sample or a
// short message, repainted from its own copy of the text.
#include <any>
#include <string>

#include "display/display.hpp"
#include "engine/format.hpp"

namespace hh::display {

void PlotWindow::ShowInStrip(Window& w, std::string text) {
    if (text.size() > kStripTextMax) text.resize(kStripTextMax);
    stripText_ = std::move(text);
    w.Invalidate();
}

std::string SampleText(const SampleRecord& r) {
    std::string s;
    s += "t:" + FormatFixed(r.t, 4, 1);
    s += " V:" + FormatFixed(r.V, 5, 1);
    s += " gK:" + FormatFixed(r.gKActual, 4, 1);
    s += " gNa:" + FormatFixed(r.gNaActual, 4, 1);
    s += " n:" + FormatFixed(r.n, 4, 2);
    s += " m:" + FormatFixed(r.m, 4, 2);
    s += " h:" + FormatFixed(r.h, 4, 2);
    return s;
}

std::intptr_t PlotWindow::ReadoutWindowProc(Window& w, const platform::Message& m) {
    switch (m.id) {
    case platform::WM_CREATE:
        // The strip's creation starts its text afresh.
        stripText_.clear();
        return 0;
    case UM_SHOWSAMPLE:
        // Every sender hands over a record held by value in the message.
        if (const auto* r = std::any_cast<SampleRecord>(&m.payload)) ShowInStrip(w, SampleText(*r));
        return 0;
    case UM_SHOWTEXT:
        if (const auto* text = std::any_cast<std::string>(&m.payload)) ShowInStrip(w, *text);
        return 0;
    case platform::WM_PAINT:
        w.PaintText(stripText_, platform::CLR_BLUE, platform::CLR_BACKGROUND);
        return 0;
    default:
        return 0;
    }
}

}  // namespace hh::display
