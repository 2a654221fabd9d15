// The menu, its keys, the button pictures and the dialog templates.
// Positions and sizes are in dialog units with the origin at the lower left.
#include "resources/resources.hpp"
#include "resources/help_files.hpp"
#include "resources/ids.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace hh::resources {

using platform::Accelerator;
using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::MenuItem;

// ---------------------------------------------------------------- button pictures

// Light grey ground, red figure.
const char* const kStartButtonXpm[] = {
    "24 16 2 1",
    ". c #C0C0C0",
    "r c #FF0000",
    "........................",
    "........................",
    ".......rr...............",
    ".......rrrr.............",
    ".......rrrrrr...........",
    ".......rrrrrrrr.........",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrrrr.....",
    ".......rrrrrrrrrrrr.....",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrr.........",
    ".......rrrrrr...........",
    ".......rrrr.............",
    ".......rr...............",
    "........................",
    "........................",
};

// The header string gives 24 columns, 16 rows, 2 colours and 1 character per pixel, so the array
// must hold 1 + 2 + 16 = 19 strings and each row 24 characters. XpmJson on the page reads as many
// strings as the header says, so a row added or removed here needs the header changed with it.
const char* const kPauseButtonXpm[] = {
    "24 16 2 1",
    ". c #C0C0C0",
    "r c #FF0000",
    "........................",
    "........................",
    "........................",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    ".......rrr....rrr.......",
    "........................",
    "........................",
    "........................",
};

// The square is 10 by 10 with 7 columns and 3 rows of ground on either side, which centres it in
// the 24 by 16 picture: 7 + 10 + 7 = 24 and 3 + 10 + 3 = 16. It has the same size and ground as
// the other two pictures, so the three buttons line up in the bar.
const char* const kStopButtonXpm[] = {
    "24 16 2 1",
    ". c #C0C0C0",
    "r c #FF0000",
    "........................",
    "........................",
    "........................",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    ".......rrrrrrrrrr.......",
    "........................",
    "........................",
    "........................",
};

// ---------------------------------------------------------------- menu and keys

namespace {

// In the text, '~' stands before the mnemonic letter and a tab before the key's name. The key's
// name is a label only: the key itself works through MainAccelerators, so the two must be changed
// together.
MenuItem Item(const char* text, int id) { return MenuItem{MenuItem::Text, text, id, nullptr, {}}; }
// The item keeps only the pointer, so the picture must outlive the menu, as the arrays above do
// with their static storage. The text stays empty because the picture takes its place.
MenuItem Picture(const char* const* xpm, int id) { return MenuItem{MenuItem::Bitmap, "", id, xpm, {}}; }
// The items are taken by value and moved in, so a nested list can be written in place; submenus
// can hold submenus in the same way.
MenuItem Submenu(const char* text, int id, std::vector<MenuItem> items) {
    return MenuItem{MenuItem::Submenu, text, id, nullptr, std::move(items)};
}

}  // namespace

// Builds the whole menu bar anew at each call; the order of the list is the order on the bar. Each
// id goes through CommandId, so kStart, 301, becomes 0x3000 + 301 = 12589. Quit is the exception:
// it carries the bare SC_CLOSE and the SysCommand kind, so that it takes the closing path and is
// not sent to the window procedure as a WM_COMMAND.
std::vector<MenuItem> MainMenu() {
    return {
        Submenu("Do", CommandId(kDoMenu),
                {
                    Item("~Start Calc\t^S", CommandId(kStart)),
                    Item("~Pause Calc\t^P", CommandId(kPause)),
                    Item("Abo~Rt Calc\t^R", CommandId(kAbort)),
                    Item("Preferences", CommandId(kPreferences)),
                    Item("Load Settings", CommandId(kLoadSettings)),
                    Item("Save Settings", CommandId(kSaveSettings)),
                    Item("Save Settings As", CommandId(kSaveSettingsAs)),
                    Item("Copy Traces", CommandId(kCopyTraces)),
                    MenuItem{MenuItem::SysCommand, "~Quit\t^Q", platform::SC_CLOSE, nullptr, {}},
                }),
        // The pause and stop buttons share the ids of their menu items.
        Picture(kStartButtonXpm, CommandId(kStartButton)),
        Picture(kPauseButtonXpm, CommandId(kPause)),
        Picture(kStopButtonXpm, CommandId(kAbort)),
        Submenu("Membrane", CommandId(kMembraneMenu),
                {
                    Item("~InitV\t^I", CommandId(kInitialVoltage)),
                    Item("~G,Eq.Pot.\t^G", CommandId(kConductances)),
                    Item("nmhParam(~N)\t^N", CommandId(kGating)),
                    Item("~Others\t^O", CommandId(kOtherConstants)),
                    Item("~Default\t^D", CommandId(kDefault)),
                }),
        Submenu("Stimulation", CommandId(kStimulationMenu),
                {
                    Item("Clear ~All\t^A", CommandId(kClearAll)),
                    Item("~Voltage\t^V", CommandId(kVoltageSteps)),
                    Item("~Current\t^C", CommandId(kCurrentPulses)),
                    Item("VC~lamp\t^L", CommandId(kVoltageClamp)),
                }),
        Submenu("Screen", CommandId(kScreenMenu),
                {
                    Item("~Erase\t^E", CommandId(kErase)),
                    Item("~Max\t^M", CommandId(kMaxTime)),
                    Item("~Traces", CommandId(kTraces)),
                    Item("Kept Runs", CommandId(kKeptRuns)),
                    Item("Classroom Display", CommandId(kClassroomDisplay)),
                }),
        Item("About", CommandId(kAbout)),
        // The program's added commands, in a menu of their own after the
        // established bar, so that every established item keeps its place
        // and the bar still fits the window's default width.
        Submenu("File", CommandId(kFileMenu),
                {
                    Item("Open Protocol", CommandId(kOpenProtocol)),
                    Item("Save Protocol", CommandId(kSaveProtocol)),
                    Item("Save Figure", CommandId(kSaveFigure)),
                    Item("Save Report", CommandId(kSaveReport)),
                    Item("Experiments", CommandId(kExperiments)),
                    Item("Conventions", CommandId(kConventions)),
                    Item("Forget Kept Runs", CommandId(kForgetKeptRuns)),
                    Item("Stored Samples", CommandId(kStoredSamples)),
                    Item("Shaped Currents", CommandId(kShapedCurrents)),
                    // The course's live and chart views.
                    Item("Live Parameters", CommandId(kLiveParameters)),
                    Item("Phase Plane", CommandId(kPhasePlane)),
                    Item("Rate Curves", CommandId(kRateCurves)),
                    Item("Spike Measures", CommandId(kSpikeMeasures)),
                }),
        Submenu("Help", CommandId(kHelpMenu),
                {
                    Item("Lessons", CommandId(kLessons)),
                }),
    };
}

// Each entry is a letter, the id it sends and, for the two that close the window, a true that
// marks a system command. The page's key handler stops at the first entry with the letter, so a
// letter may stand here only once. The letters repeat the ^ labels in MainMenu; X closes like Q
// but has no label there.
std::vector<Accelerator> MainAccelerators() {
    return {
        {'S', CommandId(kStart)},         {'P', CommandId(kPause)},        {'R', CommandId(kAbort)},
        {'I', CommandId(kInitialVoltage)}, {'G', CommandId(kConductances)}, {'N', CommandId(kGating)},
        {'O', CommandId(kOtherConstants)}, {'D', CommandId(kDefault)},      {'A', CommandId(kClearAll)},
        {'V', CommandId(kVoltageSteps)},   {'C', CommandId(kCurrentPulses)}, {'L', CommandId(kVoltageClamp)},
        {'E', CommandId(kErase)},         {'M', CommandId(kMaxTime)},      {'Q', platform::SC_CLOSE, true},
        {'X', platform::SC_CLOSE, true},
    };
}

// ---------------------------------------------------------------- dialog templates

namespace {

// The common base of the helpers below, each of which fixes some of these arguments. Controls are
// tab stops unless told otherwise, and their order in a template's list is also the tab order, so
// where a control is pushed matters as well as where it is placed.
ControlTemplate Control(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy,
                        bool tabStop = true, std::string tip = {}) {
    // The values go in by position, so this line has to follow the order in which ControlTemplate
    // takes them. The mark for an unsigned number is not among them; UnsignedEntry sets it
    // afterwards.
    return ControlTemplate{id, kind, std::move(text), x, y, cx, cy, tabStop, std::move(tip)};
}
// A label is no tab stop, so the focus passes over it. The default height of 8 units is one line
// of text.
ControlTemplate Label(int id, std::string text, int x, int y, int cx, int cy = 8) {
    return Control(id, ControlKind::Static, std::move(text), x, y, cx, cy, false);
}
// The text is centred within cx, so x and cx together set its middle. In the gating dialog the
// heading n at 72 with width 30 has its middle at 87, over a field that runs from 74 to 101.
ControlTemplate Centred(int id, std::string text, int x, int y, int cx, int cy = 8) {
    return Control(id, ControlKind::StaticCentered, std::move(text), x, y, cx, cy, false);
}
// The field starts empty; a template holds no values, only the place, the id and the tooltip.
ControlTemplate Entry(int id, int x, int y, int cx, int cy, std::string tip = {}) {
    return Control(id, ControlKind::Entry, "", x, y, cx, cy, true, std::move(tip));
}
// An entry whose dialog accepts one number that is never negative (a size, a count, a time).
ControlTemplate UnsignedEntry(int id, int x, int y, int cx, int cy, std::string tip = {}) {
    // The mark is set on a finished Entry, so both kinds of field share one way of being built and
    // differ in this member alone.
    ControlTemplate c = Entry(id, x, y, cx, cy, std::move(tip));
    c.unsignedNumber = true;
    return c;
}
// A hint line: one line of text in a free stretch of its dialog.
ControlTemplate Hint(int id, std::string text, int x, int y, int cx) { return Label(id, std::move(text), x, y, cx); }

// Tooltips and hint lines. A potential's or a current's tooltip states both
// conventions, the 1952 one (the displacement from rest, depolarisation
// negative; its examples) and the modern one; the dialogs put the hint line
// of the convention in force in place of the 1952 one given here.
namespace tip {
// Begins with a space because it is appended to a finished sentence. The sign turns over in the
// conversion: with Er = -60, a displacement V = -15 is shown as E = -60 + 15 = -45.
const char* const kModernPotential =
    " Modern convention (File > Conventions): the membrane potential E = Er - V in mV, positive depolarises.";
// Also appended, hence the leading space. A current has no resting value to add, so only its sign
// changes: a pulse of -30 reads 30 in the modern convention.
const char* const kModernCurrent =
    " Modern convention (File > Conventions): -I, positive depolarises.";
// A std::string at namespace scope is built while the program starts. The templates that use it
// are made on their first request, so no other file's static initialiser may ask for a template:
// it could find this text still empty.
const std::string kInitialVoltage =
    std::string("Initial Voltage in mV; 1952: the membrane potential at time 0 as a displacement from rest. "
                "Negative depolarises (-15 fires an action potential, -5 does not), positive hyperpolarises. "
                "Default 0.") + kModernPotential;
// The 1952 wording; kModernInitialVoltageHint further down is its counterpart and says the
// opposite about the sign, so a change to one usually concerns the other.
const char* const kInitialVoltageHint = "mV from rest; negative depolarises";
// The limits are wording only: the template marks the field as an unsigned number and checks no
// upper bound. They are repeated in the hint below, so both texts have to change together.
const char* const kMaximumTime =
    "Maximum Time in ms: the length of a run and of the time axis; greater than 0, at most 100000. Default 10.";
const char* const kMaximumTimeHint = "ms; greater than 0, at most 100000";
const char* const kGK =
    "gK: maximum potassium conductance in mS/cm\u00b2 (\"mmho\" on the plot). Default 36; 0 blocks the potassium channels (as TEA).";
const char* const kGNa =
    "gNa: maximum sodium conductance in mS/cm\u00b2 (\"mmho\" on the plot). Default 120; 0 blocks the sodium channels (as TTX): no action potential.";
const char* const kGL = "gL: leak conductance in mS/cm\u00b2. Default 0.3.";
// The defaults in these three tips are in the 1952 sign. With Er = -60 the modern values would be
// -60 - 12 = -72 for vK, -60 + 115 = 55 for vNa and -60 + 10.6 = -49.4 for vL.
const std::string kVK = std::string("vK: potassium equilibrium potential in mV; 1952: a displacement from rest "
                                    "(negative = depolarised side), default 12.") + kModernPotential;
const std::string kVNa = std::string("vNa: sodium equilibrium potential in mV; 1952: a displacement from rest "
                                     "(negative = depolarised side), default -115.") + kModernPotential;
const std::string kVL = std::string("vL: leak equilibrium potential in mV; 1952: a displacement from rest "
                                    "(negative = depolarised side), default -10.6.") + kModernPotential;
const char* const kConductanceHint = "conductances in mS/cm\u00b2 (mmho/cm\u00b2)";
// Covers all three potentials of the dialog at once and holds for the 1952 convention only;
// kModernPotentialHint is the text for the other one. The conductance hint above needs no such
// pair, as conductances have no sign to turn.
const char* const kPotentialHint = "potentials in mV from rest; negative = depolarised";
// The gate's letter goes in three times: for "n" the text names n, then dn/dt, then says that 2
// makes n twice as fast.
std::string Multiplier(const char* gate) {
    return std::string("Multiply dxdt of ") + gate + ": a factor without unit on d" + gate + "/dt. Default 1; 2 makes " +
           gate + " twice as fast.";
}
// `conductance` is the whole product in which the gate stands, not a bare name, and `byDefault`
// only appears in the wording: it sets no value in the dialog. Changing a default elsewhere
// therefore means changing the argument in Gating too.
std::string Power(const char* gate, const char* conductance, int byDefault) {
    return std::string("Power of ") + gate + ": the exponent of " + gate + " in " + conductance +
           ", a whole number from 0 to 255 (a fraction is cut off). Default " + std::to_string(byDefault) + ".";
}
const char* const kMultiplierHint = "factors without unit on the rates; 1 = normal";
const char* const kPowerHint = "whole numbers 0 to 255: gK\u00b7n\u2074, gNa\u00b7m\u00b3\u00b7h";
const char* const kCm = "Cm: membrane capacity in \u00b5F/cm\u00b2. Default 2 (the squid axon has about 1).";
// By the rule in this text, a run at 16.3 has all its rates three times as fast as one at the
// default 6.3.
const char* const kTemp = "Temp: temperature in \u00b0C. Default 6.3; every rate grows 3 times per 10 \u00b0C.";
const char* const kK = "K: a constant without unit, kept in settings files; no calculation uses it. Default 3.5.";
const char* const kCapacityHint = "Cm in \u00b5F/cm\u00b2, Temp in \u00b0C";
const char* const kUnusedKHint = "not used";
// The Traces dialog: what each trace is, in which unit, and which way it is drawn.
const char* const kTraceTips[] = {
    "V: the membrane potential in mV, drawn with depolarisation upwards. 1952: V, the displacement from rest, "
    "depolarisation negative (axis labels -100 and 0). Modern (File > Conventions): E = Er - V, depolarisation "
    "positive (axis labels Er + 100 and Er).",
    "gK: the potassium conductance in mS/cm\u00b2 (\"mmho\" on the plot), 0 or more, drawn upwards: the top of "
    "the axis is 100 mS/cm\u00b2.",
    "gNa: the sodium conductance in mS/cm\u00b2 (\"mmho\" on the plot), 0 or more, drawn upwards: the top of "
    "the axis is 100 mS/cm\u00b2.",
    "Ii: the ionic current in \u00b5A/cm\u00b2, times the Ii scale. 1952: an inward (depolarising) current positive, drawn "
    "upwards; negative is outward. Modern (File > Conventions): -Ii, an inward current negative, drawn downwards.",
    "n: the potassium activation gate, without unit, from 0 to 1, drawn downwards from the time axis.",
    "m: the sodium activation gate, without unit, from 0 to 1, drawn downwards from the time axis.",
    "h: the sodium inactivation gate, without unit, from 0 to 1, drawn downwards from the time axis.",
};
// The parts of Ii, each with its formula; signed as Ii is.
const char* const kIonicTips[] = {
    "INa: the sodium current gNa\u00b7m\u00b3h\u00b7(V - vNa) in \u00b5A/cm\u00b2, at the scale of Ii. 1952: an inward "
    "(depolarising) current positive, drawn upwards; negative is outward. Modern (File > Conventions): -INa, an "
    "inward current negative, drawn downwards. Off until chosen.",
    "IK: the potassium current gK\u00b7n\u2074\u00b7(V - vK) in \u00b5A/cm\u00b2, at the scale of Ii. 1952: an inward "
    "(depolarising) current positive, drawn upwards; negative is outward. Modern (File > Conventions): -IK, an "
    "inward current negative, drawn downwards. Off until chosen.",
    "IL: the leak current gL\u00b7(V - vL) in \u00b5A/cm\u00b2, at the scale of Ii. 1952: an inward (depolarising) "
    "current positive, drawn upwards; negative is outward. Modern (File > Conventions): -IL, an inward current "
    "negative, drawn downwards. Off until chosen.",
};
// One text per radio button, in the order of the scales in Traces. The top of the axis is 100
// vertical units, so each figure is 100 divided by the scale: 100 / 0.2 = 500, 100 / 0.05 = 2000
// and 100 / 0.02 = 5000. The brackets round the last text show that its two literals are one
// element; a comma lost between elements would join two tips and shift the rest.
const char* const kScaleTips[] = {
    "0.2 vertical units per \u00b5A/cm\u00b2 (the default): the top of the axis is 500 \u00b5A/cm\u00b2.",
    "0.05 vertical units per \u00b5A/cm\u00b2: the top of the axis is 2000 \u00b5A/cm\u00b2.",
    ("0.02 vertical units per \u00b5A/cm\u00b2: the top of the axis is 5000 \u00b5A/cm\u00b2, room for a "
     "clamp current."),
};
const char* const kPalette =
    "Colours without unit: the Okabe-Ito colours, which viewers with colour blindness tell apart, with n dashed, "
    "m dotted and h dash-dotted. Off (the default): the standard colours.";
// The range from 100 to 4000 is written out here, in the height's tip and in the hint line, so the
// three must agree.
const char* const kFigureWidth =
    "Width of the figure in pixels, a whole number from 100 to 4000; the window's width to begin with.";
const char* const kFigureHeight =
    "Height of the figure in pixels, a whole number from 100 to 4000; the window's height to begin with.";
const char* const kFigureHint = "either side: whole pixels, 100 to 4000";
const char* const kFigureWhite =
    "A switch without unit: on, the figure is drawn on white (black text and axes, the traces darkened to stand out "
    "on paper); off (the default), on black as the window shows it. Text and lines grow with the size chosen.";
// The limit of 8 runs is typed into the text and does not follow a constant, so it has to be kept
// in step by hand.
const char* const kKeepRuns =
    "A switch without unit: on, every repaint draws the last runs (at most 8) under the newest one, older runs dimmer; "
    "off (the default), a repaint draws the newest run only.";
const char* const kKeptRun = "Choose this run: the cursor readout reads it.";

// Rows are counted from 1 in the texts and from 0 in the code; the callers add the 1. The same
// holds for the other row texts below.
std::string At(int row) { return "At: the time of step " + std::to_string(row) + " in ms from the start of the run."; }
std::string StepStrength(int row) {
    return "Strength of step " + std::to_string(row) +
           " in mV: the potential the membrane is set to; 1952: a displacement from rest, negative depolarises "
           "(-15 fires an action potential)." + kModernPotential;
}
// `what` is "pulse" or "interval", so one function serves the current pulses and the voltage
// clamp: From(2, "pulse") begins "From: the start of pulse 2".
std::string From(int row, const char* what) {
    return std::string("From: the start of ") + what + " " + std::to_string(row) + " in ms.";
}
std::string To(int row, const char* what) {
    return std::string("To: the end of ") + what + " " + std::to_string(row) + " in ms.";
}
// Tells of the division by the total conductance because it changes what a typed number does: the
// same strength acts differently once the true current stimulus is switched on in the Conventions
// dialog.
std::string PulseStrength(int row) {
    return "Strength of pulse " + std::to_string(row) +
           " in microA (\u00b5A/cm\u00b2), divided by the membrane's total conductance before it acts (unless "
           "the true current stimulus is on); 1952: negative depolarises (-30 from 1 to 1.5 ms fires, -10 does "
           "not), positive hyperpolarises." + kModernCurrent;
}
// Takes the place of PulseStrength when the pulse dialog serves the voltage clamp: the third
// column then holds a potential, so the modern text appended is the potential's and not the
// current's.
std::string ClampVoltage(int row) {
    return "Clamp Voltage of interval " + std::to_string(row) +
           " in mV: the potential held from From to To; 1952: a displacement from rest, negative depolarises "
           "(-50 opens the sodium channels)." + kModernPotential;
}
}  // namespace tip

// "~OK" (default), "~Cancel" and "~Help" in one row, 30 x 12 each.
void AddButtons(std::vector<ControlTemplate>& c, int okX, int cancelX, int helpX, int y) {
    // The three ids are the same in each dialog that has these buttons, so a dialog procedure can
    // test for them without knowing which dialog it serves. OK is the default button. Only the x
    // positions and the common y vary; what is pushed after this call follows the buttons in the
    // tab order.
    c.push_back(Control(DID_OK, ControlKind::DefaultButton, "~OK", okX, y, 30, 12));
    c.push_back(Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", cancelX, y, 30, 12));
    c.push_back(Control(DID_HELP, ControlKind::HelpButton, "~Help", helpX, y, 30, 12));
}

// This and the functions after it each return one template by value. They are called while the
// maps further down are filled, or directly for dialogs whose rows vary, so they must depend on
// nothing but their arguments and the texts above.
DialogTemplate Preferences() {
    DialogTemplate t{kPreferencesDialog, 21, 8, 154, 76, false, "", {}};
    // Makes Escape answer with the same id as the Cancel button, so a dialog procedure needs only
    // one branch for giving up.
    t.escapeId = DID_CANCEL;
    t.controls = {
        Control(kLoadTablesCheck, ControlKind::CheckBox, "Load Alpha/Beta Tables", 16, 59, 120, 8, true,
                "Take the six rates from the rate-table file ZELB.tbl of the current folder instead of the formulas."),
        Control(kPortAnimationCheck, ControlKind::CheckBox, "Port Animation", 16, 46, 120, 8, true,
                "Draw the sodium and potassium channel cartoons at the lower right."),
        Control(kMultitaskCheck, ControlKind::CheckBox, "Consider Multitask", 16, 32, 123, 10, false,
                "Pause 1 ms before each drawing of a run, leaving time to other programs."),
    };
    AddButtons(t.controls, 14, 60, 104, 11);
    return t;
}

// One dialog for two uses, the initial voltage and the maximum time. This is the bare form:
// UseTemplates copies it and fills in the tooltip, the hint and the unsigned mark. The label's
// text is not changed there, so it is left to whoever opens the dialog.
DialogTemplate ValueBox() {
    DialogTemplate t{kValueBoxDialog, 10, 13, 150, 48, false, "", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Label(kValueLabel, "Instruction Here", 12, 31, 87),
        Entry(kValueEntry, 110, 32, 29, 9),
    };
    AddButtons(t.controls, 10, 60, 108, 7);
    // Its text and the entry's tooltip are those of the use.
    t.controls.push_back(Hint(kValueHint, "", 12, 21, 127));
    return t;
}

// The six fields have consecutive ids from kConductanceFirstEntry, gK, gNa, gL, vK, vNa, vL, or
// 12809 to 12814, so a procedure can walk them by index. The next id, 12815, is the hint's: a
// seventh field would collide with it.
DialogTemplate Conductances() {
    DialogTemplate t{kConductanceDialog, 10, 8, 200, 100, false, "", {}};
    t.escapeId = DID_CANCEL;
    // Each label stands left of its field and ends 2 units before it.
    t.controls = {
        Centred(-1, "Max. Conductance", 6, 84, 188),
        Label(-2, "gK", 18, 72, 24),
        Entry(kConductanceFirstEntry, 44, 73, 27, 9, tip::kGK),
        Label(-3, "gNa", 78, 72, 24),
        Entry(kConductanceFirstEntry + 1, 104, 73, 27, 9, tip::kGNa),
        Label(-4, "gL", 144, 72, 24),
        Entry(kConductanceFirstEntry + 2, 170, 73, 27, 9, tip::kGL),
        Centred(-5, "Equivalent Potential", 6, 54, 188),
        Label(-6, "vK", 12, 42, 30),
        Entry(kConductanceFirstEntry + 3, 44, 43, 27, 9, tip::kVK),
        Label(-7, "vNa", 82, 42, 20),
        Entry(kConductanceFirstEntry + 4, 104, 43, 27, 9, tip::kVNa),
        Label(-8, "vL", 142, 42, 26),
        Entry(kConductanceFirstEntry + 5, 170, 43, 27, 9, tip::kVL),
    };
    AddButtons(t.controls, 40, 85, 130, 12);
    // The hints come after the buttons in the list and are no tab stops, so they leave the tab
    // order as it was. This one fills the gap from 63 to 71, between the fields that begin at 73
    // and the heading that ends at 62.
    t.controls.push_back(Hint(kConductanceHint, tip::kConductanceHint, 18, 63, 176));
    t.controls.push_back(Hint(kPotentialHint, tip::kPotentialHint, 12, 30, 182));
    return t;
}

// A grid of two rows and three columns 48 units apart, at x = 74, 122 and 170. The ids run along
// the rows: the multipliers of n, m and h are +0 to +2, their powers +3 to +5. So the power of a
// gate is always 3 above its multiplier.
DialogTemplate Gating() {
    DialogTemplate t{kGatingDialog, 10, 8, 200, 100, false, "", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Centred(-1, "n", 72, 84, 30),
        Centred(-2, "m", 120, 84, 30),
        Centred(-3, "h", 168, 84, 30),
        Label(-4, "Multiply dxdt ", 12, 72, 48),
        Entry(kGatingFirstEntry, 74, 73, 27, 8, tip::Multiplier("n")),
        Entry(kGatingFirstEntry + 1, 122, 73, 27, 8, tip::Multiplier("m")),
        Entry(kGatingFirstEntry + 2, 170, 73, 27, 8, tip::Multiplier("h")),
        Label(-5, "Power", 12, 48, 30),
        Entry(kGatingFirstEntry + 3, 74, 49, 27, 8, tip::Power("n", "gK\u00b7n\u2074", 4)),
        Entry(kGatingFirstEntry + 4, 122, 49, 27, 8, tip::Power("m", "gNa\u00b7m\u00b3\u00b7h", 3)),
        Entry(kGatingFirstEntry + 5, 170, 49, 27, 8, tip::Power("h", "gNa\u00b7m\u00b3\u00b7h", 1)),
    };
    AddButtons(t.controls, 36, 84, 132, 12);
    t.controls.push_back(Hint(kMultiplierHint, tip::kMultiplierHint, 12, 62, 186));
    t.controls.push_back(Hint(kPowerHint, tip::kPowerHint, 12, 36, 186));
    return t;
}

// Cm, Temp and K have the ids 12829 to 12831 in that order, and the hint follows at 12832, which
// leaves no room for a fourth field in the sequence.
DialogTemplate OtherConstants() {
    DialogTemplate t{kOtherConstantsDialog, 10, 10, 174, 98, false, "", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Centred(-1, "Set Other Membrane Constants", 13, 80, 144),
        Label(-2, "Cm", 13, 62, 35),
        Entry(kOtherFirstEntry, 50, 61, 27, 8, tip::kCm),
        Label(-3, "Temp", 97, 61, 26),
        Entry(kOtherFirstEntry + 1, 125, 61, 27, 8, tip::kTemp),
        Label(-4, "K", 14, 36, 34),
        Entry(kOtherFirstEntry + 2, 50, 37, 27, 8, tip::kK),
    };
    AddButtons(t.controls, 24, 72, 120, 11);
    t.controls.push_back(Hint(kCapacityHint, tip::kCapacityHint, 13, 49, 144));
    // Stands beside the field of K, which ends at 50 + 27 = 77, instead of under it, since the
    // note concerns that one field.
    t.controls.push_back(Hint(kUnusedKHint, tip::kUnusedKHint, 82, 37, 70));
    return t;
}

// The rows of a stimulation dialog: three, as the dialogs always had, or
// more (up to the records' kMaxStimuli) for a record that holds more. The
// rows beyond the third push the headings and the title up; the rows and
// buttons below them keep their places.
DialogTemplate VoltageSteps(int rows = 3) {
    // Each row beyond the third adds 18 units to the height and to all that stands above the rows.
    // With 3 rows it is 0 and the layout is the classic one; with 5 rows it is 36 and the dialog
    // is 136 high. Fewer than 3 would make it negative, which StimulusTemplate prevents by its
    // clamp.
    const int extra = 18 * (rows - 3);
    DialogTemplate t{kVoltageDialog, 10, 8, 200, 100 + extra, false, "", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Centred(-1, "Set Voltage Stimulation", 0, 90 + extra, 198),
        Centred(-2, "At(ms)", 42, 78 + extra, 30),
        Centred(-3, "Strength(mV)", 126, 78 + extra, 48),
    };
    for (int row = 0; row < rows; ++row) {
        // Rows are counted from the top while y grows upwards, hence the subtraction. The last row
        // always ends up at 31: with 3 rows 67 - 36 = 31, with 5 rows 67 + 36 - 72 = 31. That
        // keeps it clear of the buttons whatever the number of rows.
        const int y = 67 + extra - 18 * row;
        // The headings use -1 to -3, so the row labels go on from -4 downwards and stay unique for
        // any number of rows.
        t.controls.push_back(Label(-4 - row, std::to_string(row + 1) + ":", 12, y - 1, 30));
        // Two ids a row: row 0 has 12839 and 12840, row 2 has 12843 and 12844. A procedure gets
        // the row back as the offset divided by 2, and the column as the remainder.
        t.controls.push_back(Entry(kVoltageFirstEntry + 2 * row, 44, y, 27, 8, tip::At(row + 1)));
        t.controls.push_back(Entry(kVoltageFirstEntry + 2 * row + 1, 134, y, 27, 8, tip::StepStrength(row + 1)));
    }
    AddButtons(t.controls, 40, 85, 130, 12);
    return t;
}

// With `clamp` only the tooltips of the rows change. The title and the third heading keep the
// wording of the current pulses, but they carry ids of their own instead of negative ones, so that
// the dialog's procedure can reword them for the clamp.
DialogTemplate Pulses(int rows = 3, bool clamp = false) {
    // The same stretching as in VoltageSteps: 18 units for each row beyond the third, with the
    // last row staying at y = 31.
    const int extra = 18 * (rows - 3);
    DialogTemplate t{kPulseDialog, 10, 8, 200, 100 + extra, false, "", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Centred(kPulseTitle, "Set Current Stimulation", 2, 92 + extra, 198),
        Centred(-1, "From(ms)", 42, 78 + extra, 30),
        Centred(-2, "To(ms)", 78, 78 + extra, 48),
        Centred(kPulseHeading, "Strength(microA)", 126, 78 + extra, 70),
    };
    for (int row = 0; row < rows; ++row) {
        const int y = 67 + extra - 18 * row;
        const char* what = clamp ? "interval" : "pulse";
        // Only two headings have negative ids here, so the row labels start at -3.
        t.controls.push_back(Label(-3 - row, std::to_string(row + 1) + ":", 14, y + 1, 28));
        // The resource's own texts are the current pulses'.
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row, 44, y, 27, 8, tip::From(row + 1, what)));
        // Three ids a row: the second row has 12852, 12853 and 12854 for from, to and strength.
        // The steps of 3 here and the order of the columns are what a reader of the fields relies
        // on.
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row + 1, 86, y, 27, 8, tip::To(row + 1, what)));
        // The field and its id are the same in both uses; only its meaning differs, a held
        // potential for the clamp and a current for the pulses.
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row + 2, 134, y, 27, 8,
                                   clamp ? tip::ClampVoltage(row + 1) : tip::PulseStrength(row + 1)));
    }
    AddButtons(t.controls, 42, 87, 132, 14);
    return t;
}

// Before the program ends with work that no file holds: what would be lost
// on two lines, and Save, Discard or Cancel.
DialogTemplate Quit() {
    // Wide enough for the longest first line ("8 finished runs ... in no file.").
    DialogTemplate t{kQuitDialog, 10, 10, 300, 64, true, "Quit", {}};
    // Escape has to mean Cancel here, the one answer that neither saves nor throws work away.
    t.escapeId = DID_CANCEL;
    // Both lines start empty, as what would be lost is known only when the dialog opens. Save and
    // Discard have their own ids instead of DID_OK, so that the three answers can be told apart.
    // The buttons stand 80 apart and leave 45 units free at either side of the 300.
    t.controls = {
        Label(kQuitFirstLine, "", 10, 44, 280, 10),
        Label(kQuitSecondLine, "", 10, 32, 280, 10),
        Control(kQuitSave, ControlKind::DefaultButton, "~Save", 45, 8, 50, 14),
        Control(kQuitDiscard, ControlKind::PushButton, "~Discard", 125, 8, 50, 14),
        Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", 205, 8, 50, 14),
    };
    return t;
}

DialogTemplate Copy() {
    DialogTemplate t{kCopyDialog, 15, 39, 174, 72, true, "", {}};
    t.escapeId = DID_CANCEL;
    // Cancel, not OK, is the default button here, the reverse of the other dialogs, so the row is
    // written out and not made by AddButtons. The two radio buttons lie inside the group box,
    // which comes before them in the list.
    t.controls = {
        Control(kCopyGroup, ControlKind::GroupBox, "Copy Traces to ...", 10, 25, 158, 40, false),
        Control(kCopyClipboardRadio, ControlKind::RadioButton, "Clip Board", 19, 39, 64, 10, false,
                "Copy the samples of the last run to the clipboard as a text table."),
        Control(kCopyFileRadio, ControlKind::RadioButton, "File", 93, 39, 56, 10, false,
                "Write the samples of the last run to a file (*.DAT) that you name next."),
        Control(DID_OK, ControlKind::PushButton, "OK", 33, 4, 40, 15, false),
        Control(DID_CANCEL, ControlKind::DefaultButton, "Cancel", 101, 4, 40, 15, false),
    };
    return t;
}

// Which traces the plot shows, the Ii trace's scale and the palette.
DialogTemplate Traces() {
    // The rows from the bottom up: the buttons at 8, the palette at 28, the scale's box from 44 to
    // 84, the traces' box from 88 to 118 and the ionic currents from 120 to 150. The height of 156
    // leaves 6 units above them, so another row means a taller dialog.
    DialogTemplate t{kTracesDialog, 10, 8, 200, 156, true, "Traces", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {Control(kTracesShowGroup, ControlKind::GroupBox, "Show", 6, 88, 188, 30, false)};
    // The names, the ids from kTraceFirstCheck and the texts in tip::kTraceTips are matched by
    // index alone. A trace inserted in one of them shifts all that follow unless the others get it
    // at the same place.
    const char* names[] = {"V", "gK", "gNa", "Ii", "n", "m", "h"};
    // The boxes are 26 apart and 24 wide: the last one starts at 12 + 26 * 6 = 168 and ends at
    // 192, just inside the group box, which ends at 194. An eighth would not fit in this row.
    for (int i = 0; i < 7; ++i)
        t.controls.push_back(
            Control(kTraceFirstCheck + i, ControlKind::CheckBox, names[i], 12 + 26 * i, 94, 24, 10, true, tip::kTraceTips[i]));
    t.controls.push_back(Control(kCurrentScaleGroup, ControlKind::GroupBox, "Ii scale (vertical units per microA/cm2)",
                                 6, 44, 188, 40, false));
    // Matched by index with kScaleTips and with the ids from kCurrentScaleFirstRadio, so 0.02 is
    // the radio button 12882.
    const char* scales[] = {"0.2", "0.05", "0.02"};
    for (int i = 0; i < 3; ++i)
        t.controls.push_back(
            Control(kCurrentScaleFirstRadio + i, ControlKind::RadioButton, scales[i], 12 + 60 * i, 62, 50, 10, true,
                    tip::kScaleTips[i]));
    t.controls.push_back(Label(-1, "The axis' 100 units: 500, 2000 or 5000 microA/cm2", 12, 49, 178));
    t.controls.push_back(Control(kAccessiblePaletteCheck, ControlKind::CheckBox,
                                 "Colour-blind safe colours, n m h dashed and dotted", 8, 28, 184, 10, true,
                                 tip::kPalette));
    AddButtons(t.controls, 40, 85, 130, 8);
    // The parts of Ii, off until chosen, in a row of their own above the rest
    // and last in the tab order, which keeps the order of the controls above.
    t.controls.push_back(Control(kIonicCurrentsGroup, ControlKind::GroupBox, "Ionic currents, at the scale of Ii", 6,
                                 120, 188, 30, false));
    // Same order as kIonicTips. The ids 12886 to 12888 follow the palette's 12885 and do not
    // continue those of the other traces, so code that walks all the traces needs two ranges.
    const char* currents[] = {"INa", "IK", "IL"};
    for (int i = 0; i < 3; ++i)
        t.controls.push_back(Control(kIonicCurrentFirstCheck + i, ControlKind::CheckBox, currents[i], 12 + 40 * i, 126,
                                     36, 10, true, tip::kIonicTips[i]));
    return t;
}

DialogTemplate About() {
    DialogTemplate t{kAboutDialog, 15, 9, 187, 96, false, "", {}};
    // The dialog has no Cancel button; Escape still answers with this id, while the OK button
    // answers with DID_OK.
    t.escapeId = DID_CANCEL;
    t.controls = {
        Centred(-1, "hhcalc Version 1.2 (1996)", 1, 79, 186),
        Centred(-2, "Welcome to the World of General Physiology.", 1, 65, 186),
        Centred(-3, "A classical simulator of excitatoly membrane", 1, 53, 186),
        Centred(-4, "based on Hodgkin & Huxley's equations", 1, 41, 186),
        Centred(-5, "for OS/2 Presentation Manager.", 1, 29, 186),
        Control(DID_OK, ControlKind::DefaultButton, "~OK", 71, 5, 30, 12),
    };
    return t;
}

DialogTemplate FigureSize() {
    // Wider and taller than the dialog of the sizes alone, which keep their
    // places from its left and bottom edges: Help stands a button's pitch
    // right of Cancel (buttons grow to their text about their centre) and
    // the check box has a row of its own above the sides.
    DialogTemplate t{kFigureSizeDialog, 10, 10, 210, 66, true, "Figure Size", {}};
    // The two sides below are unsigned entries, since a size is never negative. The three buttons
    // stand at 30, 90 and 150, a pitch of 60.
    t.escapeId = DID_CANCEL;
    t.controls = {
        Label(-1, "Width (pixels)", 12, 44, 90),
        UnsignedEntry(kFigureWidthEntry, 105, 45, 33, 9, tip::kFigureWidth),
        Label(-2, "Height (pixels)", 12, 29, 90),
        UnsignedEntry(kFigureHeightEntry, 105, 30, 33, 9, tip::kFigureHeight),
        Control(DID_OK, ControlKind::DefaultButton, "~OK", 30, 7, 30, 12),
        Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", 90, 7, 30, 12),
        Control(DID_HELP, ControlKind::HelpButton, "~Help", 150, 7, 30, 12),
        Hint(kFigureHint, tip::kFigureHint, 12, 20, 126),
        Control(kFigureWhiteCheck, ControlKind::CheckBox, "White background", 12, 55, 90, 8, true,
                tip::kFigureWhite),
    };
    return t;
}

// Holds three settings in one dialog: the convention, as two radio buttons, the resting potential
// and the true current stimulus. The resting potential uses a plain Entry because its range from
// -200 to 200 includes negative numbers, which an UnsignedEntry is not meant for.
DialogTemplate Conventions() {
    DialogTemplate t{kConventionsDialog, 10, 8, 236, 104, true, "Conventions", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Label(-1, "Potentials and currents are shown and typed in:", 10, 88, 216),
        Control(kConvention1952Radio, ControlKind::RadioButton, "1952: displacement from rest, depolarisation negative",
                14, 75, 216, 10, true, "V in mV from rest, depolarisation negative; an inward current positive."),
        Control(kConventionModernRadio, ControlKind::RadioButton, "Modern: membrane potential, depolarisation positive",
                14, 63, 216, 10, true,
                "E = Er - V in mV, depolarisation positive; the current -I, an inward current negative."),
        Label(-2, "Resting potential Er (mV)", 26, 49, 100),
        Entry(kRestingPotentialEntry, 130, 50, 36, 9,
              "Er in mV, from -200 to 200: the membrane potential at rest in the modern convention."),
        Control(kTrueCurrentCheck, ControlKind::CheckBox, "True current stimulus (Cm dV/dt = I - Ii)", 10, 32, 216, 10,
                true, "A current pulse enters as a current density in microA/cm2 instead of divided by the total conductance."),
    };
    AddButtons(t.controls, 50, 100, 150, 10);
    return t;
}

// The fixed templates by id, built on the first call and then shared, unchanged, for the rest of
// the run. The stimulation dialogs are here with their standard three rows. The lessons, stored
// samples, shaped currents and kept runs are not in it: they have functions of their own, and
// asking for their ids here finds nothing.
const std::map<int, DialogTemplate>& Templates() {
    static const std::map<int, DialogTemplate> all = [] {
        std::map<int, DialogTemplate> m;
        // The elements of a braced list are constant, so each is copied into `t`, and the copy is
        // then moved into the map. emplace keeps the first entry of a key, so a second template
        // with an id already used would be dropped without a word.
        for (DialogTemplate t : {Preferences(), ValueBox(), Conductances(), Gating(), OtherConstants(),
                                 VoltageSteps(), Pulses(), Copy(), Traces(), About(), FigureSize(),
                                 Conventions(), Quit()})
            m.emplace(t.id, std::move(t));
        return m;
    }();
    return all;
}

}  // namespace

// ---------------------------------------------------------------- lessons

namespace {

// The page's first heading ("# Threshold").
std::string PageTitle(std::string_view markdown, std::string_view file) {
    // Goes line by line and stops at the first one that starts with "# " and has text after it.
    // "## Steps" does not match, since its second character is not a space. A page without such a
    // heading gets its file's name as the title.
    std::size_t at = 0;
    while (at < markdown.size()) {
        std::size_t end = markdown.find('\n', at);
        // A last line without a line break reaches to the end of the text; `at` then becomes size
        // + 1, which ends the loop.
        if (end == std::string_view::npos) end = markdown.size();
        const std::string_view line = markdown.substr(at, end - at);
        if (line.size() > 2 && line.substr(0, 2) == "# ") return std::string(line.substr(2));
        at = end + 1;
    }
    return std::string(file);
}

// Where the page first names `word` as a whole name ("resting.toml" is not
// in "pre-resting.toml"); npos when nowhere.
std::size_t Mention(std::string_view markdown, const std::string& word) {
    // A hit that is only the tail of a longer name is passed over, and the search goes on one
    // character further. In "pre-resting.toml" the word is found at 4, but a '-' stands before it,
    // so it does not count.
    for (std::size_t at = markdown.find(word); at != std::string_view::npos; at = markdown.find(word, at + 1)) {
        // A word at the very start has nothing before it and is treated as if a space stood there;
        // this also avoids reading before the text. Only the character before is tested: the words
        // searched for end in their file extension.
        const char before = at == 0 ? ' ' : markdown[at - 1];
        if (before == ' ' || before == '/' || before == '`' || before == '(' || before == '\n') return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Built once from the tables of pages and protocols, then shared. The pages are first put in the
// order of the index, then each gets its title and the protocols its text mentions. Nothing links
// a lesson to its protocols but these mentions, so renaming a protocol in the page's text alone
// takes its button away.
const std::vector<Lesson>& Lessons() {
    static const std::vector<Lesson> all = [] {
        std::string_view index;
        std::vector<const LessonPage*> pages;
        for (std::size_t i = 0; i < kLessonPageCount; ++i) {
            // The README is the index that gives the order and not a lesson. Without one `index`
            // stays empty, no link is found, all pages get the same place and keep the order of
            // the table.
            if (kLessonPages[i].name == "README") index = kLessonPages[i].markdown;
            else pages.push_back(&kLessonPages[i]);
        }
        // The index's order: where its list links "(name.md)" (the last link,
        // after the notes that link pages too); pages it does not link go last.
        const auto place = [index](const LessonPage* p) {
            // The brackets and the extension are part of the search, so the name must match in
            // full: "(rest.md)" is not found in "(resting.md)". A page without a link gets
            // index.size(), which is larger than the position of any link.
            const std::size_t at = index.rfind("(" + std::string(p->name) + ".md)");
            return at == std::string_view::npos ? index.size() : at;
        };
        // The sort has to be stable because all unlinked pages share one place; it leaves them in
        // the table's order.
        std::stable_sort(pages.begin(), pages.end(),
                         [&](const LessonPage* a, const LessonPage* b) { return place(a) < place(b); });
        std::vector<Lesson> v;
        for (const LessonPage* p : pages) {
            Lesson lesson{p->name, PageTitle(p->markdown, p->name), p->html, {}};
            // The protocols in the order the page first names them.
            std::vector<std::pair<std::size_t, std::string_view>> named;
            for (std::size_t i = 0; i < kLessonProtocolCount; ++i) {
                const std::string name(kLessonProtocols[i].name);
                // A page may name a protocol as a link to lessons/name.hxl or as name.toml. npos
                // is the largest value of its type, so the minimum is the earlier of the two
                // mentions, or the only one, and is npos just when neither occurs.
                const std::size_t at =
                    std::min(Mention(p->markdown, "lessons/" + name + ".hxl"), Mention(p->markdown, name + ".toml"));
                if (at != std::string_view::npos) named.emplace_back(at, kLessonProtocols[i].name);
            }
            // Sorts by position first, as that is the first half of each pair.
            std::sort(named.begin(), named.end());
            // The limit matters beyond the layout: the buttons' ids leave kLessonProtocolsMax
            // places per lesson, so one protocol more would take the first id of the next lesson.
            // Those named last are the ones left out.
            for (const auto& [at, name] : named)
                if (lesson.protocols.size() < static_cast<std::size_t>(kLessonProtocolsMax)) lesson.protocols.push_back(name);
            v.push_back(std::move(lesson));
        }
        return v;
    }();
    return all;
}

// Takes the name as the table holds it, without ".toml". An unknown name gives an empty view and
// no exception, so the caller has to test for it.
std::string_view LessonProtocolText(std::string_view name) {
    for (std::size_t i = 0; i < kLessonProtocolCount; ++i)
        if (kLessonProtocols[i].name == name) return kLessonProtocols[i].content;
    return {};
}

// Made anew at each call from the shared list. Row i of the dialog is element i of Lessons(), and
// the ids are counted from it, so a procedure can find the lesson and the protocol from the id of
// the pressed button.
DialogTemplate LessonsTemplate() {
    const std::vector<Lesson>& lessons = Lessons();
    const int rows = static_cast<int>(lessons.size());
    constexpr int kRow = 14, kBottom = 26;
    // The upper edge of the list: with 10 lessons it is 26 + 140 = 166, and the dialog is 190
    // high. The 26 units below it hold the Close button.
    const int top = kBottom + kRow * rows;
    DialogTemplate t{kLessonsDialog, 10, 10, 392, top + 24, true, "Lessons", {}};
    t.escapeId = DID_CANCEL;
    t.controls.push_back(Label(-1, "Read a lesson, or open one of its protocols in the window (as File > Open Protocol).",
                               10, top + 6, 372));
    // Read, the title, then the protocols flush right: a lesson with one
    // protocol leaves its title the room of two more, so that the longer
    // titles show whole in a list that still fits the screen at scale 2.
    for (int i = 0; i < rows; ++i) {
        const Lesson& lesson = lessons[static_cast<std::size_t>(i)];
        // The first row's buttons end exactly at `top`; the last row stands at 26 + 2 = 28 for any
        // number of lessons.
        const int y = top - kRow * (i + 1) + 2;
        const int count = static_cast<int>(lesson.protocols.size());
        // Three buttons start at 382 - 234 + 2 = 150 and the last of them ends at 306 + 76 = 382.
        // A single one starts at 306, which widens the title from 94 to 250 units.
        const int firstProtocol = 382 - 78 * count + 2;
        // The titles' ids start at 13500, the Read buttons' at 13520 and the protocols' at 13540,
        // so there is room for 20 lessons before one range runs into the next.
        t.controls.push_back(Control(kLessonFirstRead + i, ControlKind::PushButton, "Read", 10, y, 36, 12, true,
                                     "Show the lesson's page: what to do and what to observe."));
        t.controls.push_back(Label(kLessonFirstTitle + i, lesson.title, 52, y + 2, firstProtocol - 56));
        for (int j = 0; j < count; ++j) {
            // The extension is added for the eye only; the list and LessonProtocolText use the
            // name without it.
            const std::string name = std::string(lesson.protocols[static_cast<std::size_t>(j)]) + ".toml";
            // The id packs both indexes: the offset from kLessonFirstProtocol divided by
            // kLessonProtocolsMax is the lesson, the remainder the protocol. The factor is the
            // maximum and not `count`, as otherwise the ids could not be taken apart again.
            t.controls.push_back(Control(kLessonFirstProtocol + kLessonProtocolsMax * i + j, ControlKind::PushButton,
                                         name, firstProtocol + 78 * j, y, 76, 12, true,
                                         "Open the protocol file " + name + " of this lesson in the window."));
        }
    }
    // Close carries DID_CANCEL, so the button and Escape end the dialog in the same way. At 181
    // with a width of 30 it is centred in the 392 units.
    t.controls.push_back(Control(DID_CANCEL, ControlKind::DefaultButton, "~Close", 181, 6, 30, 12));
    return t;
}

// Not in the map of templates, so it is reached through this function and not by its id. The range
// of 100 to 100000 and the default of 800 stand in both the tooltip and the hint and must agree.
DialogTemplate StoredSamplesTemplate() {
    DialogTemplate t{kStoredSamplesDialog, 10, 10, 190, 62, true, "Stored Samples", {}};
    t.escapeId = DID_CANCEL;
    t.controls = {
        Label(-1, "Stored samples per run", 12, 44, 110),
        UnsignedEntry(kStoredSamplesEntry, 130, 45, 44, 9,
              "The samples a run stores, drawn and written by Copy Traces: a whole number from 100 to 100000. "
              "Default 800; a long run needs more to show each spike's peak."),
        Hint(kStoredSamplesHint, "a whole number, 100 to 100000; default 800", 12, 29, 170),
        Control(DID_OK, ControlKind::DefaultButton, "~OK", 45, 7, 30, 12),
        Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", 110, 7, 30, 12),
    };
    return t;
}

// The template starts with this 1952 text; the modern one below is there to replace it under
// kShapeHint when the other convention is in force. The two differ only in the sign that
// depolarises.
const char* const kShapeHint1952 = "microA/cm2, depolarising negative; an empty row: none of that shape";
const char* const kShapeHintModern = "microA/cm2, depolarising positive; an empty row: none of that shape";

DialogTemplate ShapedCurrentsTemplate() {
    DialogTemplate t{kShapedCurrentsDialog, 10, 10, 330, 132, true, "Shaped Currents", {}};
    t.escapeId = DID_CANCEL;
    // The fields begin every 46 units and are 40 wide, so a sixth one starts at 276 and ends at
    // 316, still inside the dialog's 330. A seventh would not fit.
    const int column0 = 46, step = 46, width = 40;
    // A shape's name and its fields' headings over a row of entries.
    const auto row = [&](int heading, const char* name, int firstId, std::vector<std::pair<const char*, const char*>> fields) {
        // `heading` serves as the height of the row and as the base of its labels' negative ids:
        // the ramp uses -106 to -110, the sine -80 to -86 and the noise -54 to -60. A row moved to
        // within 7 units of another would give two labels the same id.
        t.controls.push_back(Label(-heading, name, 6, heading - 12, 38));
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const int x = column0 + step * static_cast<int>(k);
            t.controls.push_back(Label(-heading - 1 - static_cast<int>(k), fields[k].first, x, heading, width + 4));
            // The field's index in the list is also its offset from `firstId`, so the order of the
            // texts passed below decides which id holds which quantity. From and to are +0 and +1
            // in all three shapes.
            t.controls.push_back(Entry(firstId + static_cast<int>(k), x, heading - 12, width, 9, fields[k].second));
        }
    };
    t.controls.push_back(Label(-1, "The first of each shape; from and to in ms (from <= t < to)", 6, 120, 318));
    row(106, "Ramp", kShapeRampFirstEntry,
        {{"From(ms)", "When the ramp starts, in ms."},
         {"To(ms)", "When it ends, in ms: after From."},
         {"Start", "The current at From, in microA/cm2."},
         {"End", "The current it reaches at To, in microA/cm2."}});
    // Phase is +4 and Offset +5, the two fields whose tips allow them to be left empty; being
    // last, they leave the first four in an unbroken run.
    row(80, "Sine", kShapeSineFirstEntry,
        {{"From(ms)", "When the sine starts, in ms."},
         {"To(ms)", "When it ends, in ms: after From."},
         {"Amplitude", "Its amplitude in microA/cm2."},
         {"Hz", "Its frequency in Hz, above 0 and at most 25000; the step follows it."},
         {"Phase(deg)", "Its phase at From, in degrees; empty for 0."},
         {"Offset", "A constant current added to it, in microA/cm2; empty for 0."}});
    // The ids of the shapes start 10 apart, so the six fields here, 13720 to 13725, stay clear of
    // the hint at 13730.
    row(54, "Noise", kShapeNoiseFirstEntry,
        {{"From(ms)", "When the noise starts, in ms."},
         {"To(ms)", "When it ends, in ms: after From."},
         {"Mean", "Its mean current in microA/cm2."},
         {"SD", "Its standard deviation in microA/cm2, 0 or more."},
         {"Tau(ms)", "Its correlation time in ms, at least 0.01; the step follows it."},
         {"Seed", "A whole number: the same seed gives the same noise in every run."}});
    t.controls.push_back(Hint(kShapeHint, kShapeHint1952, 6, 24, 318));
    t.controls.push_back(Control(DID_OK, ControlKind::DefaultButton, "~OK", 110, 6, 30, 12));
    t.controls.push_back(Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", 190, 6, 30, 12));
    return t;
}

// Sized to the number of kept runs by the caller; UseTemplates makes one with the most rows for
// the general lookup. The radio ids start at 12920 and the ids of the texts at 12930, so more than
// 10 rows would make them overlap.
DialogTemplate KeptRunsTemplate(int rows) {
    rows = std::max(0, rows);
    // One row's height is kept even without runs, for the note that then takes its place. With 8
    // rows this is 38 + 96 = 134 and the dialog is 152 high.
    const int listTop = 38 + std::max(rows, 1) * 12;
    DialogTemplate t{kKeptRunsDialog, 10, 10, 330, listTop + 18, true, "Kept Runs", {}};
    t.escapeId = DID_CANCEL;
    t.controls.push_back(Label(-1, "Run", 10, listTop + 2, 40));
    t.controls.push_back(Label(-2, "What changed from the run before (the cursor reads the chosen run)", 55, listTop + 2, 270));
    if (rows == 0) t.controls.push_back(Label(kKeptRunsNote, "No run kept since the start or File > Forget Kept Runs.", 10, listTop - 12, 300));
    for (int i = 0; i < rows; ++i) {
        // The last row always stands at 38, above the check box, which ends at 34.
        const int y = listTop - 12 * (i + 1);
        // The radio button and the text have no content yet: the template only lays out the rows,
        // and the caller fills them in. The button is only 40 wide, as its text is short, while
        // what changed gets the 270 units beside it.
        t.controls.push_back(
            Control(kKeptRunFirstRadio + i, ControlKind::RadioButton, "", 10, y, 40, 10, false, tip::kKeptRun));
        t.controls.push_back(Label(kKeptRunFirstChanges + i, "", 55, y, 270, 10));
    }
    t.controls.push_back(Control(kKeepRunsCheck, ControlKind::CheckBox,
                                 "Keep the last runs and draw them all on every repaint", 10, 24, 300, 10, true,
                                 tip::kKeepRuns));
    t.controls.push_back(Control(DID_OK, ControlKind::DefaultButton, "~OK", 100, 6, 30, 12));
    t.controls.push_back(Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", 200, 6, 30, 12));
    t.controls.push_back(Control(DID_HELP, ControlKind::HelpButton, "~Help", 270, 6, 30, 12));
    return t;
}

// The reference is to the shared template and stays valid while the program runs. Code that wants
// to change something has to take a copy first, as UseTemplates does. An id that is not in the map
// throws, so a wrong one shows at once and does not open an empty dialog.
const DialogTemplate& DialogTemplateById(int id) {
    const auto& all = Templates();
    auto it = all.find(id);
    if (it == all.end()) throw std::out_of_range("no dialog template with id " + std::to_string(id));
    return it->second;
}

// ---------------------------------------------------------------- help pages and dialog uses

namespace {

// One row of the table that ties a help topic to its dialog and its page. `file` has to equal a
// name in kHelpFiles, without ".html", or the topic's page stays empty.
struct TopicInfo {
    HelpTopic topic;
    int dialogId;  // 0: the main window
    const char* file;
    const char* title;
};

// The order here is the order AllHelpTopics gives. The value box and the pulse dialog each appear
// under two topics, which is why dialogs are looked up by topic and not the other way round. A
// topic should stand here once, since Info returns the first match.
const TopicInfo kTopics[] = {
    {HelpTopic::MainWindow, 0, "main-window", "Help: the main window"},
    {HelpTopic::InitialVoltage, kValueBoxDialog, "initial-voltage", "Help: Initial Voltage"},
    {HelpTopic::MaximumTime, kValueBoxDialog, "maximum-time", "Help: Maximum Time"},
    {HelpTopic::Conductances, kConductanceDialog, "conductances", "Help: conductances and equilibrium potentials"},
    {HelpTopic::Gating, kGatingDialog, "gating", "Help: gate parameters"},
    {HelpTopic::OtherConstants, kOtherConstantsDialog, "other-constants", "Help: other membrane constants"},
    {HelpTopic::VoltageSteps, kVoltageDialog, "voltage-steps", "Help: voltage steps"},
    {HelpTopic::CurrentPulses, kPulseDialog, "current-pulses", "Help: current pulses"},
    {HelpTopic::VoltageClamp, kPulseDialog, "voltage-clamp", "Help: voltage clamp"},
    {HelpTopic::Preferences, kPreferencesDialog, "preferences", "Help: Preferences"},
    {HelpTopic::CopyTraces, kCopyDialog, "copy-traces", "Help: Copy Traces"},
    {HelpTopic::Conventions, kConventionsDialog, "conventions", "Help: Conventions"},
    {HelpTopic::Traces, kTracesDialog, "traces", "Help: Traces"},
    {HelpTopic::KeptRuns, kKeptRunsDialog, "kept-runs", "Help: Kept Runs"},
    {HelpTopic::FigureSize, kFigureSizeDialog, "figure-size", "Help: Save Figure and Save Report"},
    // A form the shell builds: no template here.
    {HelpTopic::Experiments, 0, "experiments", "Help: Experiments"},
    {HelpTopic::SpikeMeasures, 0, "spike-measures", "Help: Spike Measures"},
};

// Throws when the topic has no row in the table, so a new HelpTopic must be entered there before
// any lookup with it works.
const TopicInfo& Info(HelpTopic topic) {
    for (const TopicInfo& t : kTopics)
        if (t.topic == topic) return t;
    throw std::out_of_range("no help topic " + std::to_string(static_cast<int>(topic)));
}

// The reference points into the template's own list, so it is good only until a control is added
// to that list. The exception names the dialog and the control, which points to the template that
// lost an id.
ControlTemplate& ControlOf(DialogTemplate& t, int id) {
    for (ControlTemplate& c : t.controls)
        if (c.id == id) return c;
    throw std::out_of_range("dialog " + std::to_string(t.id) + " has no control " + std::to_string(id));
}

// The templates of the uses whose tooltips or hint differ from their dialog's resource.
const std::map<HelpTopic, DialogTemplate>& UseTemplates() {
    // Filled on the first call. The code in here may use DialogTemplateById but not
    // DialogTemplateFor: that one calls UseTemplates, and entering a static's initialiser again
    // while it still runs is undefined.
    static const std::map<HelpTopic, DialogTemplate> all = [] {
        std::map<HelpTopic, DialogTemplate> m;
        const auto valueBox = [](const std::string& entryTip, const char* hint, bool unsignedNumber) {
            // A copy, so the two uses get different texts while the shared value box stays as it
            // was.
            DialogTemplate t = DialogTemplateById(kValueBoxDialog);
            ControlOf(t, kValueEntry).tip = entryTip;
            ControlOf(t, kValueEntry).unsignedNumber = unsignedNumber;
            ControlOf(t, kValueHint).text = hint;
            return t;
        };
        // The maximum time is greater than 0; an initial voltage may be negative.
        m.emplace(HelpTopic::InitialVoltage, valueBox(tip::kInitialVoltage, tip::kInitialVoltageHint, false));
        m.emplace(HelpTopic::MaximumTime, valueBox(tip::kMaximumTime, tip::kMaximumTimeHint, true));
        // Needed as an entry of its own because the clamp shares its dialog id with the current
        // pulses; a lookup by id would give the pulses' tooltips.
        m.emplace(HelpTopic::VoltageClamp, Pulses(3, true));
        // The kept runs' dialog is not among the templates by id, so without this entry the lookup
        // for its topic would throw.
        m.emplace(HelpTopic::KeptRuns, KeptRunsTemplate(kKeptRunsRowsMax));
        return m;
    }();
    return all;
}

}  // namespace

const std::vector<HelpTopic>& AllHelpTopics() {
    static const std::vector<HelpTopic> all = [] {
        std::vector<HelpTopic> v;
        for (const TopicInfo& t : kTopics) v.push_back(t.topic);
        return v;
    }();
    return all;
}

// All pages are put together on the first call, so later calls are a lookup only. A topic that is
// not in kTopics makes at() throw std::out_of_range.
const HelpPage& HelpPageFor(HelpTopic topic) {
    static const std::map<HelpTopic, HelpPage> pages = [] {
        std::map<HelpTopic, HelpPage> m;
        for (const TopicInfo& t : kTopics) {
            std::string_view html;
            for (std::size_t i = 0; i < kHelpFileCount; ++i)
                if (kHelpFiles[i].name == t.file) html = kHelpFiles[i].content;
            // A topic without its file would get an empty page; the help tests refuse one.
            m.emplace(t.topic, HelpPage{t.file, t.title, html});
        }
        return m;
    }();
    return pages.at(topic);
}

// Takes the place of tip::kInitialVoltageHint when potentials are shown in the modern convention.
// It stands outside the unnamed namespace because code that opens the dialog has to put it in.
const char* const kModernInitialVoltageHint = "mV, E = Er - V; positive depolarises";
const char* const kModernPotentialHint = "potentials: E = Er - V in mV; positive = depolarised";

// Returned by value, since a dialog with more rows is built for the one request and kept nowhere.
DialogTemplate StimulusTemplate(HelpTopic use, int rows) {
    // A record with fewer stimuli than the standard rows still gets the standard dialog, and one
    // that claims more than the maximum gets the maximum.
    rows = std::clamp(rows, kStimulusRowsShown, kStimulusRowsMax);
    // The usual size comes from the ready-made templates. On this path any topic with a dialog is
    // accepted; only a larger number of rows reaches the switch, where a topic without stimulation
    // rows throws.
    if (rows == kStimulusRowsShown) return DialogTemplateFor(use);
    switch (use) {
        case HelpTopic::VoltageSteps: return VoltageSteps(rows);
        case HelpTopic::CurrentPulses: return Pulses(rows, false);
        case HelpTopic::VoltageClamp: return Pulses(rows, true);
        default: throw std::out_of_range("no stimulation dialog for help topic " + std::to_string(static_cast<int>(use)));
    }
}

// The way from a help topic to its dialog: the table gives the id, a template made for this use
// comes first, and the shared one is the fallback. The result is shared in both cases and must be
// copied before it is changed.
const DialogTemplate& DialogTemplateFor(HelpTopic use) {
    const TopicInfo& info = Info(use);
    // The 0 also stands for the experiments and the spike measures, whose windows are built
    // elsewhere, so this is thrown for them as well.
    if (info.dialogId == 0) throw std::out_of_range("the main window has no dialog template");
    const auto& uses = UseTemplates();
    // Has to come before the lookup by id: the initial voltage would otherwise get the value box
    // with its empty hint and without a tooltip.
    if (auto it = uses.find(use); it != uses.end()) return it->second;
    return DialogTemplateById(info.dialogId);
}

}  // namespace hh::resources
