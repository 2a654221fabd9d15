// What the plot shows of a run: the traces shown, the Ii trace's scale, the
// palette, and the Traces dialog that chooses them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"

namespace hh::display {

using platform::LineStyle;

// Rows are in legend order, which differs from the Trace enum, so a row number is not a trace
// number: row 1 is gK, whose Trace value is 4. The Traces dialog numbers its check boxes by row,
// so reordering rows also changes which box stands for which trace.
const std::array<LegendEntry, kTraceCount> kLegend{{
    {TraceV, "V "},
    {TraceGK, "gK "},
    {TraceGNa, "gNa "},
    {TraceIi, "Ii "},
    {TraceN, "n "},
    {TraceM, "m "},
    {TraceH, "h"},
}};

// Fifth leaves the switch and shares the final return with a value outside the enumerators, so the
// result is 0.2 in both cases.
long double CurrentScaleValue(CurrentScale c) {
    switch (c) {
        case CurrentScale::Twentieth: return 0.05L;
        case CurrentScale::Fiftieth: return 0.02L;
        case CurrentScale::Fifth: break;
    }
    return 0.2L;
}

// Spells the same numbers as CurrentScaleValue, case by case; a change to one must be made in the
// other.
std::string CurrentScaleText(CurrentScale c) {
    switch (c) {
        case CurrentScale::Twentieth: return "0.05";
        case CurrentScale::Fiftieth: return "0.02";
        case CurrentScale::Fifth: break;
    }
    return "0.2";
}

// By Trace: V, n, m, h, gK, gNa, Ii.
constexpr std::array<TraceStyle, kTraceCount> kStandardStyles{{
    {platform::CLR_YELLOW, LineStyle::Solid},
    {platform::CLR_BLUE, LineStyle::Solid},
    {platform::CLR_PINK, LineStyle::Solid},
    {platform::CLR_WHITE, LineStyle::Solid},
    {platform::CLR_GREEN, LineStyle::Solid},
    {platform::CLR_RED, LineStyle::Solid},
    {platform::CLR_CYAN, LineStyle::Solid},
}};
// Same index order as the standard table. Here n, m and h also differ by line pattern, so they can
// be told apart without colour.
constexpr std::array<TraceStyle, kTraceCount> kAccessibleStyles{{
    {platform::CLR_SOFTYELLOW, LineStyle::Solid},
    {platform::CLR_DEEPBLUE, LineStyle::Dash},
    {platform::CLR_REDDISHPURPLE, LineStyle::Dot},
    {platform::CLR_ORANGE, LineStyle::DashDot},
    {platform::CLR_BLUISHGREEN, LineStyle::Solid},
    {platform::CLR_VERMILION, LineStyle::Solid},
    {platform::CLR_SKYBLUE, LineStyle::Solid},
}};

// The index is the Trace value, not the legend row, and it is not range-checked.
TraceStyle StyleOf(Palette p, Trace t) {
    return (p == Palette::Accessible ? kAccessibleStyles : kStandardStyles)[static_cast<std::size_t>(t)];
}

namespace {

using platform::Dialog;
using platform::Message;

// Holds bare pointers, so the view and the help function must outlive the dialog.
struct TracesData {
    TraceView* view;
    const std::function<void()>* help;
};

std::intptr_t TracesProc(Dialog& d, const Message& m, const TracesData& data) {
    TraceView& view = *data.view;
    // Help, the button or F1, shows the help page over the dialog.
    if (m.id == platform::WM_HELP || (m.id == platform::WM_COMMAND && m.p1 == resources::DID_HELP)) {
        // Calling an empty std::function would throw, so without a help function the request is
        // just taken as handled.
        if (*data.help) (*data.help)();
        return 0;
    }
    switch (m.id) {
        case platform::WM_INITDLG:
            for (int i = 0; i < kTraceCount; ++i)
                d.SetChecked(resources::kTraceFirstCheck + i, view.shown[kLegend[static_cast<std::size_t>(i)].trace]);
            // The radio button's offset is the enumerator's value, so the buttons' ids must follow
            // the order of CurrentScale.
            d.SetChecked(resources::kCurrentScaleFirstRadio + static_cast<int>(view.currentScale), true);
            d.SetChecked(resources::kAccessiblePaletteCheck, view.palette == Palette::Accessible);
            for (int i = 0; i < kIonicTraceCount; ++i)
                d.SetChecked(resources::kIonicCurrentFirstCheck + i, view.currents[static_cast<std::size_t>(i)]);
            return 0;
        case platform::WM_COMMAND:
            if (m.p1 == resources::DID_OK) {
                for (int i = 0; i < kTraceCount; ++i)
                    view.shown[kLegend[static_cast<std::size_t>(i)].trace] = d.IsChecked(resources::kTraceFirstCheck + i);
                // With no button checked the scale keeps its earlier value.
                for (int i = 0; i < kCurrentScaleCount; ++i)
                    if (d.IsChecked(resources::kCurrentScaleFirstRadio + i)) view.currentScale = static_cast<CurrentScale>(i);
                view.palette = d.IsChecked(resources::kAccessiblePaletteCheck) ? Palette::Accessible : Palette::Standard;
                for (int i = 0; i < kIonicTraceCount; ++i)
                    view.currents[static_cast<std::size_t>(i)] = d.IsChecked(resources::kIonicCurrentFirstCheck + i);
                d.Dismiss(1);
            } else if (m.p1 == resources::DID_CANCEL) {
                d.Dismiss(0);
            }
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

}  // namespace

int RunTracesDialog(Window* owner, const platform::DialogTemplate& t, TraceView& view,
                    const std::function<void()>& help) {
    // The dialog writes only to this copy, so the caller's view stays untouched while it is open
    // and after Cancel.
    TraceView edited = view;
    TracesData data{&edited, &help};
    const int result =
        platform::RunDialog(owner, t, [&data](Dialog& d, const Message& m) { return TracesProc(d, m, data); });
    // OK dismisses with 1 and Cancel with 0; a nonzero result puts all the choices in force
    // together.
    if (result != 0) view = edited;
    return result;
}

}  // namespace hh::display
