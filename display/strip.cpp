// The readout strip: one line under the plot with the values of a sample or a
// short message, repainted from its own copy of the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
#include "words/words.hpp"

namespace hh::display {

void PlotWindow::ShowInStrip(Window& w, std::string text) {
    // The classroom line is as long as the strip's width allows; the chosen
    // ionic currents lengthen the usual one.
    const std::size_t limit = view_.AnyCurrent() ? kStripTextWithCurrentsMax : kStripTextMax;
    if (text.size() > limit && !view_.classroom) text.resize(limit);
    stripText_ = std::move(text);
    w.Invalidate();
}

void PlotWindow::ShowSampleInStrip(const SampleRecord& r) {
    if (strip_) ShowInStrip(*strip_, StripLine(r));
}

std::string PlotWindow::StripLine(const SampleRecord& r, const TraceStore* store) const {
    if (!view_.classroom) return SampleLine(r, store);
    return ClassroomStripText(r, convention_, clientWidth_, charWidth_);
}

void PlotWindow::ShowEventInStrip(const RunEvent& e) {
    if (strip_) ShowInStrip(*strip_, words::StripText(e, convention_));
}

void PlotWindow::ShowTextInStrip(const std::string& text) {
    if (strip_) ShowInStrip(*strip_, ConvertStimulusText(text, convention_));
}

void PlotWindow::PostSampleToStrip(Window* strip, const SampleRecord& r) {
    if (strip) strip->PostCall([this, r](Window& w) { ShowInStrip(w, StripLine(r)); });
}

void PlotWindow::PostEventToStrip(Window* strip, const RunEvent& e) {
    if (strip) strip->PostCall([this, e](Window& w) { ShowInStrip(w, words::StripText(e, convention_)); });
}

void PlotWindow::PostTextToStrip(Window* strip, std::string text) {
    if (strip)
        strip->PostCall([this, text = std::move(text)](Window& w) { ShowInStrip(w, ConvertStimulusText(text, convention_)); });
}

std::string SampleText(const SampleRecord& r) { return SampleText(r, Convention{}); }

std::string SampleText(const SampleRecord& r, const Convention& c) {
    std::string s;
    s += "t:" + FormatFixed(r.t, 4, 1);
    s += " V:" + FormatFixed(ShownPotential(c, r.V), 5, 1);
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
    case platform::WM_PAINT:
        w.PaintText(stripText_, platform::CLR_BLUE, platform::CLR_BACKGROUND);
        return 0;
    default:
        return 0;
    }
}

}  // namespace hh::display
