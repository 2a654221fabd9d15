// File > Shaped Currents: the first ramp, sine and noise current of the
// stimulation, shown and typed in the convention in force.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/shapes.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

using platform::Dialog;
using platform::Message;

// One row of the dialog: its shape's name, first field and fields' names.
struct ShapeRow {
    const char* name;
    // The fields' dialog items are numbered consecutively from here, in the order of `fields`, so
    // field k is item firstId + k; Show, Read and the seed handling all depend on that.
    int firstId;
    std::vector<const char*> fields;
    std::size_t required;  // the fields that must be filled when any is
};

// The order of the names is also the order of the values Read returns, and OK picks them out by
// position: for the ramp, index 2 is Start. Reordering a row means changing WM_INITDLG and
// WM_COMMAND as well.
const ShapeRow kRamp{"Ramp", resources::kShapeRampFirstEntry, {"From", "To", "Start", "End"}, 4};
// With 4 required, Phase and Offset at indices 4 and 5 may stay empty. Optional fields have to
// come last, because Read only compares the index with `required`.
const ShapeRow kSine{"Sine", resources::kShapeSineFirstEntry, {"From", "To", "Amplitude", "Hz", "Phase", "Offset"}, 4};
const ShapeRow kNoise{"Noise", resources::kShapeNoiseFirstEntry, {"From", "To", "Mean", "SD", "Tau", "Seed"}, 6};

// `values` may be shorter than the row; items past its end keep their text, which the noise row
// uses to have its seed written separately.
void Show(Dialog& d, const ShapeRow& row, const std::vector<long double>& values) {
    for (std::size_t k = 0; k < values.size(); ++k)
        d.SetItemText(row.firstId + static_cast<int>(k), FormatRoundTrip(values[k]));
}

// The row's values (0 for an empty optional field), none when every field is
// empty; false after a message when the row cannot be read.
bool Read(Dialog& d, const ShapeRow& row, std::optional<std::vector<long double>>& out) {
    // All texts are collected before any is judged, since an empty field is an error only when
    // another field of the row is filled.
    std::vector<std::string> texts;
    bool any = false;
    for (std::size_t k = 0; k < row.fields.size(); ++k) {
        texts.push_back(d.ItemText(row.firstId + static_cast<int>(k)));
        const std::size_t first = texts.back().find_first_not_of(' ');
        // Only leading spaces are cut, so a field holding nothing but spaces counts as empty.
        texts.back() = first == std::string::npos ? "" : texts.back().substr(first);
        any = any || !texts.back().empty();
    }
    // Cleared first, so a row that is empty or fails to read leaves no values behind.
    out.reset();
    if (!any) return true;
    std::vector<long double> values;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const int id = row.firstId + static_cast<int>(k);
        // The 0 keeps the positions intact: a sine row with only its first four fields filled
        // still yields six values, so index 5 exists for the caller.
        if (texts[k].empty() && k >= row.required) {
            values.push_back(0);
            continue;
        }
        long double v = 0;
        if (texts[k].empty() || !ReadStimulusNumber(texts[k], v)) {
            d.ShowMessage(std::string(row.name) + ", " + row.fields[k] + ": " +
                          (texts[k].empty() ? std::string("it is empty; fill the row or empty it.")
                                            : QuotedText(texts[k]) + ": It is not a number."));
            d.FocusItem(id);
            return false;
        }
        values.push_back(v);
    }
    out = std::move(values);
    return true;
}

// The refusal of a shape (ShapeFault), named by its row.
bool Accepted(Dialog& d, const ShapeRow& row, const std::string& fault) {
    if (fault.empty()) return true;
    d.ShowMessage(std::string(row.name) + ": " + fault + ".");
    d.FocusItem(row.firstId);
    return false;
}

// `list` with its first entry replaced by `first`, or removed when none.
template <class Shape>
std::vector<Shape> WithFirst(std::vector<Shape> list, const std::optional<Shape>& first) {
    // An entry beyond the first is never altered: {A, B} with C becomes {C, B}, and with none
    // becomes {B}, so B is what the dialog shows next time. An empty list with none stays empty.
    if (first && list.empty()) list.push_back(*first);
    else if (first) list.front() = *first;
    else if (!list.empty()) list.erase(list.begin());
    return list;
}

}  // namespace

int RunShapedCurrentsDialog(Window* owner, Stimulation& stimuli, const Convention& convention) {
    // The dialog works on a copy, which reaches the caller's `stimuli` only after a nonzero
    // result.
    Stimulation edited = stimuli;
    // Only currents pass through this pair, `shown` on the way into the dialog and `stored` on the
    // way out. Times, Hz, Phase, SD and Tau go through unchanged, and both directions must treat
    // the same fields alike.
    const auto shown = [&convention](long double i) { return ShownCurrent(convention, i); };
    const auto stored = [&convention](long double i) { return StoredCurrent(convention, i); };
    auto proc = [&](Dialog& d, const Message& m) -> std::intptr_t {
        switch (m.id) {
            case platform::WM_INITDLG:
                if (convention.IsModern()) d.SetItemText(resources::kShapeHint, resources::kShapeHintModern);
                if (!edited.Ramps().empty()) {
                    const RampStimulus& r = edited.Ramps().front();
                    Show(d, kRamp, {r.from, r.to, shown(r.start), shown(r.end)});
                }
                if (!edited.Sines().empty()) {
                    const SineStimulus& s = edited.Sines().front();
                    Show(d, kSine, {s.from, s.to, shown(s.amplitude), s.frequency, s.phase, shown(s.offset)});
                }
                if (!edited.Noises().empty()) {
                    const NoiseStimulus& n = edited.Noises().front();
                    Show(d, kNoise, {n.from, n.to, shown(n.mean), n.sd, n.tau});
                    // Written as an integer, in plain digits, because OK parses this text again as
                    // a whole number.
                    d.SetItemText(kNoise.firstId + 5, std::to_string(n.seed));
                }
                return 0;
            case platform::WM_COMMAND:
                if (m.p1 == resources::DID_CANCEL) {
                    d.Dismiss(0);
                } else if (m.p1 == resources::DID_OK) {
                    std::optional<std::vector<long double>> ramp, sine, noise;
                    // Evaluation stops at the first row that cannot be read, so one message
                    // appears and the dialog stays open with the typed texts.
                    if (!Read(d, kRamp, ramp) || !Read(d, kSine, sine) || !Read(d, kNoise, noise)) return 0;
                    std::optional<RampStimulus> r;
                    std::optional<SineStimulus> s;
                    std::optional<NoiseStimulus> n;
                    if (ramp) r = RampStimulus{(*ramp)[0], (*ramp)[1], stored((*ramp)[2]), stored((*ramp)[3])};
                    if (sine)
                        s = SineStimulus{(*sine)[0], (*sine)[1], stored((*sine)[2]), (*sine)[3], (*sine)[4],
                                         stored((*sine)[5])};
                    if (noise) {
                        // Read has already required this field to be filled, but its long double
                        // is not used for the seed; the text is parsed again as an integer.
                        const std::string seedText = d.ItemText(kNoise.firstId + 5);
                        const std::size_t first = seedText.find_first_not_of(' ');
                        const std::string_view f =
                            first == std::string::npos ? std::string_view() : std::string_view(seedText).substr(first);
                        std::uint64_t seed = 0;
                        const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), seed);
                        // The whole text must be consumed: for "1.5" the parse stops at the point
                        // and the seed is refused. A minus sign or a value beyond 64 bits sets
                        // `error`; 2^53 itself is still accepted.
                        if (error != std::errc{} || end != f.data() + f.size() || seed > (1ull << 53)) {
                            d.ShowMessage("Noise, Seed: " + QuotedText(seedText) +
                                          " is not a whole number from 0 to 9007199254740992.");
                            d.FocusItem(kNoise.firstId + 5);
                            return 0;
                        }
                        n = NoiseStimulus{(*noise)[0], (*noise)[1], stored((*noise)[2]), (*noise)[3], (*noise)[4], seed};
                    }
                    // Every filled row is checked before `edited` changes, so a refused noise
                    // current does not leave a new ramp half applied. A row left empty has nothing
                    // to check.
                    if ((r && !Accepted(d, kRamp, ShapeFault(*r))) || (s && !Accepted(d, kSine, ShapeFault(*s))) ||
                        (n && !Accepted(d, kNoise, ShapeFault(*n))))
                        return 0;
                    // A row left empty removes that list's first entry here.
                    edited = edited.WithRamps(WithFirst(edited.Ramps(), r))
                                 .WithSines(WithFirst(edited.Sines(), s))
                                 .WithNoises(WithFirst(edited.Noises(), n));
                    d.Dismiss(1);
                }
                return 0;
            default:
                return platform::DefDialogProc(d, m);
        }
    };
    // Built on the first call and reused by later ones.
    static const platform::DialogTemplate t = resources::ShapedCurrentsTemplate();
    const int result = platform::RunDialog(owner, t, proc);
    if (result != 0) stimuli = edited;
    return result;
}

}  // namespace hh::settings
