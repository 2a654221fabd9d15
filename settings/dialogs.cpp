// The dialog procedures: the value box, the three membrane-constant dialogs,
// the voltage-step and pulse dialogs, preferences, copy and about.
//
// Every dialog that edits settings works on its own copy and hands it back
// only when it ends with OK, so a refused or cancelled dialog changes nothing
// that its caller holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"

namespace hh::settings {

// An entry field's text is a number when, after optional leading spaces, it
// follows the number syntax with nothing after it.
bool ReadEntryNumber(std::string_view text, long double& value) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    return ParseNumber(text.substr(start), value);
}

namespace {

using platform::Dialog;
using platform::Message;
using platform::WM_COMMAND;
using platform::WM_CONTROL;
using platform::WM_HELP;
using platform::WM_INITDLG;
using resources::DID_CANCEL;
using resources::DID_HELP;
using resources::DID_OK;
using resources::HelpTopic;

constexpr const char* kNotANumber = "It is not a number.";
constexpr const char* kIncompleteRow = "You must fill time and volt.";
// An entry field holds at most this many characters (the platform's
// default text limit); its whole text is read, a longer one is refused.
constexpr std::size_t kFieldChars = 32;

// A procedure with the data it works on, which the dialog's procedure
// captures: the type is the procedure's own, checked where it is run.
template <class T>
using ProcOn = std::function<std::intptr_t(Dialog&, const Message&, T&)>;

template <class T>
platform::DialogProc Bind(ProcOn<T> proc, T& data) {
    return [proc = std::move(proc), &data](Dialog& d, const Message& m) { return proc(d, m, data); };
}

// A field's whole text: never cut, so that a prefix that happens to be a
// number is not read in its place.
std::string FieldText(const Dialog& d, int id) { return d.ItemText(id); }

// A field's text without its leading blanks, as a message quotes it (a text
// beyond what a field holds is quoted up to that length).
std::string TypedText(const Dialog& d, int id) {
    std::string text = FieldText(d, id);
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    if (text.size() > kFieldChars) text = text.substr(0, kFieldChars) + "...";
    return text;
}

// A refusal over the dialog, naming its field, and the focus back in that
// field with its text selected, so that the next keys correct it.
void RefuseField(Dialog& d, int id, const std::string& text) {
    d.ShowMessage(text);
    d.FocusItem(id);
}

// The fields first to first + count - 1 hold at most kFieldChars characters
// each; the first that holds more is shown and refused.
bool FieldsFit(Dialog& d, int first, int count) {
    for (int id = first; id < first + count; ++id) {
        const std::size_t length = FieldText(d, id).size();
        if (length <= kFieldChars) continue;
        RefuseField(d, id, "\"" + TypedText(d, id) + "\" is too long: a field holds at most " +
                               std::to_string(kFieldChars) + " characters, this text has " + std::to_string(length) + ".");
        return false;
    }
    return true;
}

// What to type instead of a text that is not a number: with a decimal
// comma the same number with a point, with blanks after it the number
// alone, otherwise the form of a number.
std::string NumberHint(const std::string& typed) {
    long double v = 0;
    std::string dotted = typed;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (dotted != typed && ReadEntryNumber(dotted, v)) return "Use a point: " + dotted;
    const std::size_t last = typed.find_last_not_of(' ');
    if (last != std::string::npos && last + 1 < typed.size() && ReadEntryNumber(typed.substr(0, last + 1), v))
        return "Nothing may follow the number, not even a space";
    return "Type a number such as -15, 0.5 or 1.5E1";
}

// "Maximum Time: "10,5": It is not a number. Use a point: 10.5 (greater
// than 0, at most 100000 ms)." The field's name and what it takes around
// the established message.
void ShowNotANumber(Dialog& d, int id, const std::string& field, const std::string& range,
                    const std::string& hint = {}) {
    const std::string typed = TypedText(d, id);
    std::string text = field + (typed.empty() ? " is empty" : ": \"" + typed + "\"") + ": " + kNotANumber + " " +
                       (hint.empty() ? NumberHint(typed) : hint);
    if (!range.empty()) text += " (" + range + ")";
    RefuseField(d, id, text + ".");
}

// Every field's range is its value's row of the schema. Within it every
// value shows in full in its field, so that the text an OK reads back is the
// value to the decimals shown. A value outside it is refused with a message
// naming the field and the range.
using schema::Id;
using schema::RowOf;

// "Power of n" as it stands inside a sentence: "power of n".
std::string Lowered(std::string_view field) {
    std::string text(field);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

void ShowOutOfRange(Dialog& d, int id, const std::string& field, const std::string& range, const std::string& text) {
    RefuseField(d, id, field + " must be " + range + "; " + text + " is out of range.");
}

// The maximum time's range as the hint after "It is not a number." gives it.
const std::string kMaxTimeHint = "greater than 0, at most " + FormatFixed(RowOf(Id::MaxTime).high, 0, 0) + " ms";

// The next entry field (the counter moves on first) gets the value, width 4
// and 2 decimals.
void PutNumber(Dialog& d, int& id, long double value) {
    ++id;
    d.SetItemText(id, FormatFixed(value, 4, 2));
}

// The next entry field is read into target when it holds a number; otherwise
// the error count goes up, target keeps its value and firstError (when
// given and still 0) takes the field's id.
void GetNumber(const Dialog& d, int& id, int& errors, long double& target, int* firstError = nullptr) {
    ++id;
    long double v = 0;
    if (ReadEntryNumber(FieldText(d, id), v)) {
        target = v;
    } else {
        ++errors;
        if (firstError && *firstError == 0) *firstError = id;
    }
}

// ---------------------------------------------------------------- 510, the value box

struct ValueBoxData {
    ValueBoxRequest* request;
    bool isMaxTime;
};

// The row of the box's value: its range, its field's name, its convention.
const schema::Row& ValueBoxRow(const ValueBoxData& data) {
    return RowOf(data.isMaxTime ? Id::MaxTime : Id::InitialVoltage);
}

// Maximum Time: greater than 0 is tested first; Initial Voltage: once stored.
bool ValueBoxAccepts(const ValueBoxData& data, long double v) {
    const schema::Row& row = ValueBoxRow(data);
    return schema::Accepts(row, schema::Stored(row, data.request->convention, v));
}

HelpTopic ValueBoxTopic(bool isMaxTime) { return isMaxTime ? HelpTopic::MaximumTime : HelpTopic::InitialVoltage; }

std::intptr_t ValueBoxProc(Dialog& d, const Message& m, ValueBoxData& data) {
    if (AnswerHelp(m, ValueBoxTopic(data.isMaxTime))) return 0;
    switch (m.id) {
        case WM_INITDLG:
            d.SetItemText(resources::kValueLabel, data.request->label);
            d.SetItemText(resources::kValueEntry, data.request->valueText);
            if (!data.isMaxTime && data.request->convention.IsModern())
                d.SetItemText(resources::kValueHint, resources::kModernInitialVoltageHint);
            return 0;
        case WM_COMMAND:
            if (m.p1 == DID_OK) {
                data.request->valueText = FieldText(d, resources::kValueEntry);
                long double v = 0;
                const std::string range = data.isMaxTime
                                              ? kMaxTimeHint
                                              : schema::RangeText(ValueBoxRow(data), data.request->convention, true);
                if (!ReadEntryNumber(data.request->valueText, v)) {
                    ShowNotANumber(d, resources::kValueEntry, data.request->label, range);
                } else if (data.isMaxTime && !(v > 0)) {
                    // The time axis and the sample interval need a run of positive length.
                    RefuseField(d, resources::kValueEntry, "The maximum time must be greater than 0.");
                } else if (!ValueBoxAccepts(data, v)) {
                    const schema::Row& row = ValueBoxRow(data);
                    ShowOutOfRange(d, resources::kValueEntry, std::string(row.field),
                                   schema::RangeText(row, data.request->convention, true),
                                   TypedText(d, resources::kValueEntry));
                } else if (FieldsFit(d, resources::kValueEntry, 1)) {
                    d.Dismiss(1);
                }
            } else if (m.p1 == DID_CANCEL) {
                d.Dismiss(0);
            }
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

// ---------------------------------------------------------------- 520, 530, 540

// The real fields of a membrane dialog, in the order of its entry ids.
struct RealField {
    long double MembraneConstants::*field;
    Id id;  // its row: the name the dialog labels it with, its range, its convention
};
struct RealFieldsData {
    ParameterSet* copy;
    HelpTopic topic;
    int firstId;
    std::vector<RealField> fields;
    Convention convention;
};

// A value read from a field (as stored), with its row.
struct ReadValue {
    long double value;
    Id id;
};

// The first of the read values (fields firstId on) outside its row's range
// is shown and refused; true when all lie within them.
bool ValuesWithinLimit(Dialog& d, int firstId, const std::vector<ReadValue>& values, const Convention& c = {}) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const schema::Row& row = RowOf(values[i].id);
        if (schema::Accepts(row, values[i].value)) continue;
        const int id = firstId + static_cast<int>(i);
        ShowOutOfRange(d, id, std::string(row.field), schema::RangeText(row, c), TypedText(d, id));
        return false;
    }
    return true;
}

std::intptr_t RealFieldsProc(Dialog& d, const Message& m, RealFieldsData& data) {
    if (AnswerHelp(m, data.topic)) return 0;
    switch (m.id) {
        case WM_INITDLG: {
            int id = data.firstId - 1;
            for (const RealField& f : data.fields)
                PutNumber(d, id, schema::Shown(RowOf(f.id), data.convention, data.copy->constants.*f.field));
            if (data.topic == HelpTopic::Conductances && data.convention.IsModern())
                d.SetItemText(resources::kPotentialHint, resources::kModernPotentialHint);
            return 0;
        }
        case WM_COMMAND:
            if (m.p1 == DID_OK) {
                MembraneConstants read = data.copy->constants;
                int id = data.firstId - 1, errors = 0, firstError = 0;
                std::vector<ReadValue> values;
                for (const RealField& f : data.fields) {
                    long double typed = 0;
                    const int before = errors;
                    GetNumber(d, id, errors, typed, &firstError);
                    if (errors == before) read.*f.field = schema::Stored(RowOf(f.id), data.convention, typed);
                    values.push_back({read.*f.field, f.id});
                }
                if (errors != 0) {
                    const schema::Row& bad = RowOf(values[static_cast<std::size_t>(firstError - data.firstId)].id);
                    ShowNotANumber(d, firstError, std::string(bad.field), schema::RangeText(bad, data.convention));
                } else if (ValuesWithinLimit(d, data.firstId, values, data.convention) &&
                           FieldsFit(d, data.firstId, static_cast<int>(data.fields.size()))) {
                    data.copy->constants = read;
                    d.Dismiss(1);
                }
            } else if (m.p1 == DID_CANCEL) {
                d.Dismiss(0);
            }
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

int RunRealFieldsDialog(Window* owner, HelpTopic use, int firstId, ParameterSet& copy, std::vector<RealField> fields,
                        const Convention& convention = {}) {
    RealFieldsData data{&copy, use, firstId, std::move(fields), convention};
    return platform::RunDialog(owner, resources::DialogTemplateFor(use), Bind<RealFieldsData>(RealFieldsProc, data));
}

// 530: three multipliers, then three powers shown and read as reals. A power
// is truncated toward zero and must then fit its byte (0 to 255).
std::intptr_t GatingProc(Dialog& d, const Message& m, ParameterSet& copy) {
    if (AnswerHelp(m, HelpTopic::Gating)) return 0;
    MembraneConstants& c = copy.constants;
    switch (m.id) {
        case WM_INITDLG: {
            int id = resources::kGatingFirstEntry - 1;
            PutNumber(d, id, c.dxdtMultiplierN);
            PutNumber(d, id, c.dxdtMultiplierM);
            PutNumber(d, id, c.dxdtMultiplierH);
            PutNumber(d, id, c.powerN);
            PutNumber(d, id, c.powerM);
            PutNumber(d, id, c.powerH);
            return 0;
        }
        case WM_COMMAND:
            if (m.p1 == DID_OK) {
                MembraneConstants read = c;
                long double powers[3] = {};  // all three are read before any is used
                int id = resources::kGatingFirstEntry - 1, errors = 0, firstError = 0;
                GetNumber(d, id, errors, read.dxdtMultiplierN, &firstError);
                GetNumber(d, id, errors, read.dxdtMultiplierM, &firstError);
                GetNumber(d, id, errors, read.dxdtMultiplierH, &firstError);
                for (long double& p : powers) GetNumber(d, id, errors, p, &firstError);
                // The fields in entry order: three multipliers, three powers.
                static constexpr Id kGatingField[6] = {Id::MultiplierN, Id::MultiplierM, Id::MultiplierH,
                                                       Id::PowerN,      Id::PowerM,      Id::PowerH};
                if (errors != 0) {
                    const schema::Row& bad = RowOf(kGatingField[firstError - resources::kGatingFirstEntry]);
                    ShowNotANumber(d, firstError, std::string(bad.field), schema::RangeText(bad));
                    return 0;
                }
                if (!ValuesWithinLimit(d, resources::kGatingFirstEntry,
                                       {{read.dxdtMultiplierN, Id::MultiplierN},
                                        {read.dxdtMultiplierM, Id::MultiplierM},
                                        {read.dxdtMultiplierH, Id::MultiplierH}}))
                    return 0;
                for (int i = 0; i < 3; ++i) {
                    powers[i] = std::trunc(powers[i]);
                    const schema::Row& row = RowOf(kGatingField[3 + i]);
                    if (!schema::Accepts(row, powers[i])) {
                        // Keeping only the low eight bits would silently turn 260 into 4.
                        const std::string text = TypedText(d, resources::kGatingFirstEntry + 3 + i);
                        RefuseField(d, resources::kGatingFirstEntry + 3 + i,
                                    "The " + Lowered(row.field) + " must be " + schema::RangeText(row) + "; " + text +
                                        " is not.");
                        return 0;
                    }
                }
                if (!FieldsFit(d, resources::kGatingFirstEntry, 6)) return 0;
                read.powerN = static_cast<std::uint8_t>(powers[0]);
                read.powerM = static_cast<std::uint8_t>(powers[1]);
                read.powerH = static_cast<std::uint8_t>(powers[2]);
                c = read;
                d.Dismiss(1);
            } else if (m.p1 == DID_CANCEL) {
                d.Dismiss(0);
            }
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

// ---------------------------------------------------------------- 550, 560

// Rows of stimulus entries (1 to rows) with `columns` values each; the last
// column is a strength or voltage, the others are times.
struct StimulusGrid {
    HelpTopic topic;
    int firstId;
    int columns;
    int rows;
    std::vector<std::string> heads;  // the columns' headings, as messages name a field
    std::function<long double&(int entry, int column)> value;
    std::int16_t* count;
    // The last column as shown and as stored, in the convention in force.
    std::function<long double(long double)> shown = [](long double v) { return v; };
    std::function<long double(long double)> stored = [](long double v) { return v; };
};

std::string FormatStimulusValue(const StimulusGrid& g, int column, long double v) {
    return column == g.columns - 1 ? FormatFixed(g.shown(v), 5, 1) : FormatFixed(v, 4, 2);
}

}  // namespace

// Help, the button or F1, shows the page of the dialog's use over the
// dialog; true when m asks for it.
bool AnswerHelp(const Message& m, HelpTopic topic) {
    if (m.id != WM_HELP && !(m.id == WM_COMMAND && m.p1 == DID_HELP)) return false;
    ShowHelpPage(nullptr, topic);
    return true;
}

// A stimulus value is converted with 64-bit precision and kept as an 80-bit
// real; a value beyond the 64-bit range is not a number.
bool ReadStimulusNumber(const std::string& text, long double& value) {
    long double v = 0;
    if (!ReadEntryNumber(text, v)) return false;
    const double narrowed = static_cast<double>(v);
    if (!std::isfinite(narrowed)) return false;
    value = narrowed;
    return true;
}

namespace {

// The rows a dialog offers for a record of `count` entries: the three it
// always had, or every entry and one empty row to add another (up to the
// records' limit), so that no entry is hidden and dropped by an OK.
int StimulusRowsFor(int count) {
    if (count <= resources::kStimulusRowsShown) return resources::kStimulusRowsShown;
    return std::min(count + 1, resources::kStimulusRowsMax);
}

void ShowStimulusRows(Dialog& d, const StimulusGrid& g) {
    const int rows = std::min<int>(*g.count, g.rows);
    for (int entry = 1; entry <= rows; ++entry)
        for (int column = 0; column < g.columns; ++column)
            d.SetItemText(g.firstId + (entry - 1) * g.columns + column,
                          FormatStimulusValue(g, column, g.value(entry, column)));
}

// Reads the fields in reading order up to the first empty one and, when only
// whole rows were read, stores them and ends the dialog. A refused OK stores
// nothing, so a half row it read can never come into force through a later OK
// that reads fewer fields.
void ReadStimulusRows(Dialog& d, const StimulusGrid& g) {
    const int fields = g.rows * g.columns;
    std::array<long double, resources::kStimulusRowsMax * 3> read{};
    int k = 0;
    const auto row = [&g](int field) { return "Row " + std::to_string(field / g.columns + 1); };
    for (; k < fields; ++k) {
        const std::string text = FieldText(d, g.firstId + k);
        if (text.empty()) break;
        if (!ReadStimulusNumber(text, read[static_cast<std::size_t>(k)])) {
            // A number beyond the 64-bit range counts as none.
            long double beyond = 0;
            ShowNotANumber(d, g.firstId + k, row(k) + ", " + g.heads[static_cast<std::size_t>(k % g.columns)], "",
                           ReadEntryNumber(text, beyond) ? "Type a value within \u00b11.7E308" : "");
            return;
        }
    }
    if (k % g.columns != 0) {
        std::string all;
        for (int c = 0; c < g.columns; ++c)
            all += (c == 0 ? "" : c == g.columns - 1 ? " and " : ", ") + g.heads[static_cast<std::size_t>(c)];
        RefuseField(d, g.firstId + k,
                    row(k) + ": " + kIncompleteRow + " Fill " + all + ", or empty the row.");
        return;
    }
    if (!FieldsFit(d, g.firstId, k)) return;
    for (int i = 0; i < k; ++i) {
        const long double v = read[static_cast<std::size_t>(i)];
        g.value(i / g.columns + 1, i % g.columns) = i % g.columns == g.columns - 1 ? g.stored(v) : v;
    }
    if (k > 0) *g.count = static_cast<std::int16_t>(k / g.columns);
    d.Dismiss(1);
}

std::intptr_t StimulusProc(Dialog& d, const Message& m, const StimulusGrid& g) {
    if (AnswerHelp(m, g.topic)) return 0;
    switch (m.id) {
        case WM_INITDLG:
            ShowStimulusRows(d, g);
            return 0;
        case WM_COMMAND:
            if (m.p1 == DID_OK) ReadStimulusRows(d, g);
            else if (m.p1 == DID_CANCEL) d.Dismiss(0);
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

// ---------------------------------------------------------------- 501, 570

std::intptr_t PreferencesProc(Dialog& d, const Message& m, ParameterSet& copy) {
    if (AnswerHelp(m, HelpTopic::Preferences)) return 0;
    switch (m.id) {
        case WM_INITDLG:
            d.SetChecked(resources::kLoadTablesCheck, copy.loadAlphaBetaTables);
            d.SetChecked(resources::kPortAnimationCheck, copy.portAnimation);
            d.SetChecked(resources::kMultitaskCheck, copy.considerMultitask);
            return 0;
        case WM_CONTROL:
            // The boxes toggle themselves; each click toggles its field too.
            if (m.p2 == platform::BN_CLICKED) {
                if (m.p1 == resources::kLoadTablesCheck) copy.loadAlphaBetaTables = !copy.loadAlphaBetaTables;
                else if (m.p1 == resources::kPortAnimationCheck) copy.portAnimation = !copy.portAnimation;
                else if (m.p1 == resources::kMultitaskCheck) copy.considerMultitask = !copy.considerMultitask;
            }
            return 0;
        case WM_COMMAND:
            if (m.p1 == DID_OK) d.Dismiss(1);
            else if (m.p1 == DID_CANCEL) d.Dismiss(0);
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

// The choice: 0 none, 1 clipboard, 2 file.
std::intptr_t CopyProc(Dialog& d, const Message& m, int& choice) {
    if (AnswerHelp(m, HelpTopic::CopyTraces)) return 0;  // F1: the dialog has no Help button
    switch (m.id) {
        case WM_INITDLG:
            choice = 0;
            d.SetChecked(resources::kCopyClipboardRadio, false);
            d.SetChecked(resources::kCopyFileRadio, false);
            return 0;
        case WM_CONTROL:
            if (m.p2 == platform::BN_CLICKED) choice = m.p1 == resources::kCopyFileRadio ? 2 : 1;
            return 0;
        case WM_COMMAND:
            if (m.p1 == DID_OK) d.Dismiss(choice);
            else if (m.p1 == DID_CANCEL) d.Dismiss(0);
            return 0;  // any other command does nothing
        default:
            return platform::DefDialogProc(d, m);
    }
}

// Runs the dialog's procedure on a copy of value; the copy is handed back
// only when the dialog ends with OK.
template <class T>
int RunOnCopy(Window* owner, const platform::DialogTemplate& t, ProcOn<T> proc, T& value) {
    T edited = value;
    const int result = platform::RunDialog(owner, t, Bind(std::move(proc), edited));
    if (result != 0) value = edited;
    return result;
}

template <class T>
int RunOnCopy(Window* owner, HelpTopic use, ProcOn<T> proc, T& value) {
    return RunOnCopy(owner, resources::DialogTemplateFor(use), std::move(proc), value);
}

}  // namespace

// ---------------------------------------------------------------- entry points

int RunValueBox(Window* owner, ValueBoxRequest& request, bool isMaxTime) {
    ValueBoxRequest edited = request;
    ValueBoxData data{&edited, isMaxTime};
    const int result =
        platform::RunDialog(owner, resources::DialogTemplateFor(ValueBoxTopic(isMaxTime)),
                            Bind<ValueBoxData>(ValueBoxProc, data));
    if (result != 0) request = edited;
    return result;
}

int RunInitialVoltageBox(Window* owner, long double& initialVoltage, const Convention& convention) {
    ValueBoxRequest request{"Initial Voltage", FormatFixed(ShownTypedPotential(convention, initialVoltage), 5, 2),
                            convention};
    if (!RunValueBox(owner, request, false)) return 0;
    long double v = 0;
    // The box has accepted the text as a number, leading blanks included.
    if (!ReadEntryNumber(request.valueText, v)) return 0;
    initialVoltage = StoredPotential(convention, v);
    return 1;
}

int RunConductanceDialog(Window* owner, ParameterSet& copy, const Convention& convention) {
    using C = MembraneConstants;
    return RunRealFieldsDialog(owner, HelpTopic::Conductances, resources::kConductanceFirstEntry, copy,
                               {{&C::gK, Id::GK}, {&C::gNa, Id::GNa}, {&C::gL, Id::GL},
                                {&C::vK, Id::VK}, {&C::vNa, Id::VNa}, {&C::vL, Id::VL}},
                               convention);
}

int RunConductanceDialog(Window* owner, ParameterSet& copy) { return RunConductanceDialog(owner, copy, {}); }

int RunGatingDialog(Window* owner, ParameterSet& copy) {
    return RunOnCopy<ParameterSet>(owner, HelpTopic::Gating, GatingProc, copy);
}

int RunOtherConstantsDialog(Window* owner, ParameterSet& copy) {
    using C = MembraneConstants;
    return RunRealFieldsDialog(owner, HelpTopic::OtherConstants, resources::kOtherFirstEntry, copy,
                               {{&C::cm, Id::Cm}, {&C::temp, Id::Temp}, {&C::k, Id::K}});
}

namespace {

// The grid's rows are numbered from 1, as its fields are: entries 1..count
// of `rows` hold the entries 0..count-1 of a stimulation's kind.
template <class Entry>
std::array<Entry, kMaxStimuli + 1> GridRows(const std::vector<Entry>& entries, std::int16_t& count) {
    std::array<Entry, kMaxStimuli + 1> rows{};
    count = static_cast<std::int16_t>(std::min<std::size_t>(entries.size(), kMaxStimuli));
    std::copy_n(entries.begin(), count, rows.begin() + 1);
    return rows;
}

template <class Entry>
std::vector<Entry> GridEntries(const std::array<Entry, kMaxStimuli + 1>& rows, std::int16_t count) {
    return std::vector<Entry>(rows.begin() + 1, rows.begin() + 1 + count);
}

}  // namespace

int RunVoltageDialog(Window* owner, std::vector<VoltageStep>& steps, const Convention& convention) {
    std::int16_t count = 0;
    std::array<VoltageStep, kMaxStimuli + 1> edited = GridRows(steps, count);
    const int rows = StimulusRowsFor(count);
    const StimulusGrid grid{HelpTopic::VoltageSteps, resources::kVoltageFirstEntry, 2, rows,
                            {"At(ms)", "Strength(mV)"},
                            [&edited](int entry, int column) -> long double& {
                                VoltageStep& s = edited[static_cast<std::size_t>(entry)];
                                return column == 0 ? s.at : s.strength;
                            },
                            &count,
                            [convention](long double v) { return ShownTypedPotential(convention, v); },
                            [convention](long double v) { return StoredPotential(convention, v); }};
    const platform::DialogTemplate t = resources::StimulusTemplate(HelpTopic::VoltageSteps, rows);
    const int result =
        platform::RunDialog(owner, t, [&grid](Dialog& d, const Message& m) { return StimulusProc(d, m, grid); });
    if (result != 0) steps = GridEntries(edited, count);
    return result;
}

int RunVoltageDialog(Window* owner, std::vector<VoltageStep>& steps) { return RunVoltageDialog(owner, steps, {}); }

int EditStimulusPulses(Window* owner, std::vector<StimulusPulse>& pulses, const std::string& headingText,
                       const std::string& titleText, PulseStrength strength, const Convention& convention) {
    std::int16_t editedCount = 0;
    std::array<StimulusPulse, kMaxStimuli + 1> edited = GridRows(pulses, editedCount);
    const bool potential = strength == PulseStrength::Potential;
    const HelpTopic use = potential ? HelpTopic::VoltageClamp : HelpTopic::CurrentPulses;
    const int rows = StimulusRowsFor(editedCount);
    const platform::DialogTemplate t = resources::StimulusTemplate(use, rows);
    const StimulusGrid grid{use, resources::kPulseFirstEntry, 3, rows,
                            {"From(ms)", "To(ms)", headingText.empty() ? "Strength(microA)" : headingText},
                            [&edited](int entry, int column) -> long double& {
                                StimulusPulse& p = edited[static_cast<std::size_t>(entry)];
                                return column == 0 ? p.from : column == 1 ? p.to : p.strength;
                            },
                            &editedCount,
                            [convention, potential](long double v) {
                                return potential ? ShownTypedPotential(convention, v) : ShownCurrent(convention, v);
                            },
                            [convention, potential](long double v) {
                                return potential ? StoredPotential(convention, v) : StoredCurrent(convention, v);
                            }};
    const int result = platform::RunDialog(
        owner, t, [&](Dialog& d, const Message& m) {
            // A heading or title given replaces "Strength(microA)" or "Set Current Stimulation".
            if (m.id == WM_INITDLG) {
                if (!headingText.empty()) d.SetItemText(resources::kPulseHeading, headingText);
                if (!titleText.empty()) d.SetItemText(resources::kPulseTitle, titleText);
            }
            return StimulusProc(d, m, grid);
        });
    if (result != 0) pulses = GridEntries(edited, editedCount);
    return result;
}

int RunPreferencesDialog(Window* owner, ParameterSet& copy) {
    return RunOnCopy<ParameterSet>(owner, HelpTopic::Preferences, PreferencesProc, copy);
}

int RunCopyDialog(Window* owner) {
    int choice = 0;
    return platform::RunDialog(owner, resources::DialogTemplateFor(HelpTopic::CopyTraces), Bind<int>(CopyProc, choice));
}

void ShowHelpPage(Window* owner, HelpTopic topic) {
    const resources::HelpPage& page = resources::HelpPageFor(topic);
    platform::ShowHelp(owner, std::string(page.title), std::string(page.html));
}

int RunKeptRunsDialog(Window* owner, KeptRunsRequest& request) {
    const int rows = static_cast<int>(std::min(request.numbers.size(), request.changes.size()));
    auto proc = [rows](Dialog& d, const Message& m, KeptRunsRequest& r) -> std::intptr_t {
        if (AnswerHelp(m, HelpTopic::KeptRuns)) return 0;
        switch (m.id) {
            case WM_INITDLG:
                d.SetChecked(resources::kKeepRunsCheck, r.keepRuns);
                for (int i = 0; i < rows; ++i) {
                    d.SetItemText(resources::kKeptRunFirstRadio + i, r.numbers[static_cast<std::size_t>(i)]);
                    d.SetItemText(resources::kKeptRunFirstChanges + i, r.changes[static_cast<std::size_t>(i)]);
                    d.SetChecked(resources::kKeptRunFirstRadio + i, i == r.chosen);
                }
                return 0;
            case WM_COMMAND:
                if (m.p1 == DID_OK) {
                    r.keepRuns = d.IsChecked(resources::kKeepRunsCheck);
                    for (int i = 0; i < rows; ++i)
                        if (d.IsChecked(resources::kKeptRunFirstRadio + i)) r.chosen = i;
                    d.Dismiss(1);
                } else if (m.p1 == DID_CANCEL) {
                    d.Dismiss(0);
                }
                return 0;
            default:
                return platform::DefDialogProc(d, m);
        }
    };
    return RunOnCopy<KeptRunsRequest>(owner, resources::KeptRunsTemplate(rows), proc, request);
}

int RunFigureSizeDialog(Window* owner, FigureSizeRequest& request) {
    auto proc = [](Dialog& d, const Message& m, FigureSizeRequest& r) -> std::intptr_t {
        if (AnswerHelp(m, HelpTopic::FigureSize)) return 0;
        // A side is a whole number of pixels within the limits.
        auto side = [&](int id, const char* name, int& out) {
            long double v = 0;
            const std::string text = FieldText(d, id);
            if (text.size() <= kFieldChars && ReadEntryNumber(text, v) && v == std::floor(v) && v >= r.minSide &&
                v <= r.maxSide) {
                out = static_cast<int>(v);
                return true;
            }
            RefuseField(d, id, std::string("The ") + name + " must be a whole number of pixels from " +
                                   std::to_string(r.minSide) + " to " + std::to_string(r.maxSide) + ".");
            return false;
        };
        switch (m.id) {
            case WM_INITDLG:
                d.SetItemText(resources::kFigureWidthEntry, std::to_string(r.width));
                d.SetItemText(resources::kFigureHeightEntry, std::to_string(r.height));
                d.SetChecked(resources::kFigureWhiteCheck, r.white);
                return 0;
            case WM_COMMAND:
                if (m.p1 == DID_OK) {
                    int w = 0, h = 0;
                    if (side(resources::kFigureWidthEntry, "width", w) &&
                        side(resources::kFigureHeightEntry, "height", h)) {
                        r.width = w;
                        r.height = h;
                        r.white = d.IsChecked(resources::kFigureWhiteCheck);
                        d.Dismiss(1);
                    }
                } else if (m.p1 == DID_CANCEL) {
                    d.Dismiss(0);
                }
                return 0;
            default:
                return platform::DefDialogProc(d, m);
        }
    };
    return RunOnCopy<FigureSizeRequest>(owner, HelpTopic::FigureSize, proc, request);
}

void RunAboutDialog(Window* owner) {
    // Any command closes the box, and so does Escape, although it has no Cancel button.
    auto proc = [](platform::Dialog& d, const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::WM_CHAR && m.p1 == platform::VK_ESC) {
            d.Dismiss(0);
            return 0;
        }
        return platform::DefDialogProc(d, m);
    };
    platform::RunDialog(owner, resources::DialogTemplateById(resources::kAboutDialog), proc);
}

}  // namespace hh::settings
