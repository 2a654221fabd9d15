// The menu, its keys, the button pictures and the dialog templates.
// Positions and sizes are in dialog units with the origin at the lower left.
#include "resources/resources.hpp"

#include <map>
#include <stdexcept>
#include <string>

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

MenuItem Item(const char* text, int id) { return MenuItem{MenuItem::Text, text, id, nullptr, {}}; }
MenuItem Picture(const char* const* xpm, int id) { return MenuItem{MenuItem::Bitmap, "", id, xpm, {}}; }
MenuItem Submenu(const char* text, int id, std::vector<MenuItem> items) {
    return MenuItem{MenuItem::Submenu, text, id, nullptr, std::move(items)};
}

}  // namespace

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
                    Item("Open Protocol", CommandId(kOpenProtocol)),
                    Item("Save Protocol", CommandId(kSaveProtocol)),
                    Item("Experiments", CommandId(kExperiments)),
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
                }),
        Item("About", CommandId(kAbout)),
    };
}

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

ControlTemplate Control(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy,
                        bool tabStop = true) {
    return ControlTemplate{id, kind, std::move(text), x, y, cx, cy, tabStop};
}
ControlTemplate Label(int id, std::string text, int x, int y, int cx, int cy = 8) {
    return Control(id, ControlKind::Static, std::move(text), x, y, cx, cy, false);
}
ControlTemplate Centred(int id, std::string text, int x, int y, int cx, int cy = 8) {
    return Control(id, ControlKind::StaticCentered, std::move(text), x, y, cx, cy, false);
}
ControlTemplate Entry(int id, int x, int y, int cx, int cy) {
    return Control(id, ControlKind::Entry, "", x, y, cx, cy);
}

// "~OK" (default), "~Cancel" and "~Help" in one row, 30 x 12 each.
void AddButtons(std::vector<ControlTemplate>& c, int okX, int cancelX, int helpX, int y) {
    c.push_back(Control(DID_OK, ControlKind::DefaultButton, "~OK", okX, y, 30, 12));
    c.push_back(Control(DID_CANCEL, ControlKind::PushButton, "~Cancel", cancelX, y, 30, 12));
    c.push_back(Control(DID_HELP, ControlKind::HelpButton, "~Help", helpX, y, 30, 12));
}

DialogTemplate Preferences() {
    DialogTemplate t{kPreferencesDialog, 21, 8, 154, 76, false, "", {}};
    t.controls = {
        Control(kLoadTablesCheck, ControlKind::CheckBox, "Load Alpha/Beta Tables", 16, 59, 120, 8),
        Control(kPortAnimationCheck, ControlKind::CheckBox, "Port Animation", 16, 46, 120, 8),
        Control(kMultitaskCheck, ControlKind::CheckBox, "Consider Multitask", 16, 32, 123, 10, false),
    };
    AddButtons(t.controls, 14, 60, 104, 11);
    return t;
}

DialogTemplate ValueBox() {
    DialogTemplate t{kValueBoxDialog, 10, 13, 150, 48, false, "", {}};
    t.controls = {
        Label(kValueLabel, "Instruction Here", 12, 31, 87),
        Entry(kValueEntry, 110, 32, 29, 9),
    };
    AddButtons(t.controls, 10, 60, 108, 7);
    return t;
}

DialogTemplate Conductances() {
    DialogTemplate t{kConductanceDialog, 10, 8, 200, 100, false, "", {}};
    // Each label stands left of its field and ends 2 units before it.
    t.controls = {
        Centred(-1, "Max. Conductance", 6, 84, 188),
        Label(-2, "gK", 18, 72, 24),
        Entry(kConductanceFirstEntry, 44, 73, 27, 9),
        Label(-3, "gNa", 78, 72, 24),
        Entry(kConductanceFirstEntry + 1, 104, 73, 27, 9),
        Label(-4, "gL", 144, 72, 24),
        Entry(kConductanceFirstEntry + 2, 170, 73, 27, 9),
        Centred(-5, "Equivalent Potential", 6, 54, 188),
        Label(-6, "vK", 12, 42, 30),
        Entry(kConductanceFirstEntry + 3, 44, 43, 27, 9),
        Label(-7, "vNa", 82, 42, 20),
        Entry(kConductanceFirstEntry + 4, 104, 43, 27, 9),
        Label(-8, "vL", 142, 42, 26),
        Entry(kConductanceFirstEntry + 5, 170, 43, 27, 9),
    };
    AddButtons(t.controls, 40, 85, 130, 12);
    return t;
}

DialogTemplate Gating() {
    DialogTemplate t{kGatingDialog, 10, 8, 200, 100, false, "", {}};
    t.controls = {
        Centred(-1, "n", 72, 84, 30),
        Centred(-2, "m", 120, 84, 30),
        Centred(-3, "h", 168, 84, 30),
        Label(-4, "Multiply dxdt ", 12, 72, 48),
        Entry(kGatingFirstEntry, 74, 73, 27, 8),
        Entry(kGatingFirstEntry + 1, 122, 73, 27, 8),
        Entry(kGatingFirstEntry + 2, 170, 73, 27, 8),
        Label(-5, "Power", 12, 48, 30),
        Entry(kGatingFirstEntry + 3, 74, 49, 27, 8),
        Entry(kGatingFirstEntry + 4, 122, 49, 27, 8),
        Entry(kGatingFirstEntry + 5, 170, 49, 27, 8),
    };
    AddButtons(t.controls, 36, 84, 132, 12);
    return t;
}

DialogTemplate OtherConstants() {
    DialogTemplate t{kOtherConstantsDialog, 10, 10, 174, 98, false, "", {}};
    t.controls = {
        Centred(-1, "Set Other Membrane Constants", 13, 80, 144),
        Label(-2, "Cm", 13, 62, 35),
        Entry(kOtherFirstEntry, 50, 61, 27, 8),
        Label(-3, "Temp", 97, 61, 26),
        Entry(kOtherFirstEntry + 1, 125, 61, 27, 8),
        Label(-4, "K", 14, 36, 34),
        Entry(kOtherFirstEntry + 2, 50, 37, 27, 8),
    };
    AddButtons(t.controls, 24, 72, 120, 11);
    return t;
}

DialogTemplate VoltageSteps() {
    DialogTemplate t{kVoltageDialog, 10, 8, 200, 100, false, "", {}};
    t.controls = {
        Centred(-1, "Set Voltage Stimulation", 0, 90, 198),
        Centred(-2, "At(ms)", 42, 78, 30),
        Centred(-3, "Strength(mV)", 126, 78, 48),
    };
    for (int row = 0; row < 3; ++row) {
        const int y = 67 - 18 * row;
        t.controls.push_back(Label(-4 - row, std::to_string(row + 1) + ":", 12, y - 1, 30));
        t.controls.push_back(Entry(kVoltageFirstEntry + 2 * row, 44, y, 27, 8));
        t.controls.push_back(Entry(kVoltageFirstEntry + 2 * row + 1, 134, y, 27, 8));
    }
    AddButtons(t.controls, 40, 85, 130, 12);
    return t;
}

DialogTemplate Pulses() {
    DialogTemplate t{kPulseDialog, 10, 8, 200, 100, false, "", {}};
    t.controls = {
        Centred(kPulseTitle, "Set Current Stimulation", 2, 92, 198),
        Centred(-1, "From(ms)", 42, 78, 30),
        Centred(-2, "To(ms)", 78, 78, 48),
        Centred(kPulseHeading, "Strength(microA)", 126, 78, 70),
    };
    for (int row = 0; row < 3; ++row) {
        const int y = 67 - 18 * row;
        t.controls.push_back(Label(-3 - row, std::to_string(row + 1) + ":", 14, y + 1, 28));
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row, 44, y, 27, 8));
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row + 1, 86, y, 27, 8));
        t.controls.push_back(Entry(kPulseFirstEntry + 3 * row + 2, 134, y, 27, 8));
    }
    AddButtons(t.controls, 42, 87, 132, 14);
    return t;
}

DialogTemplate Copy() {
    DialogTemplate t{kCopyDialog, 15, 39, 174, 72, true, "", {}};
    t.controls = {
        Control(kCopyGroup, ControlKind::GroupBox, "Copy Traces to ...", 10, 25, 158, 40, false),
        Control(kCopyClipboardRadio, ControlKind::RadioButton, "Clip Board", 19, 39, 64, 10, false),
        Control(kCopyFileRadio, ControlKind::RadioButton, "File", 93, 39, 56, 10, false),
        Control(DID_OK, ControlKind::PushButton, "OK", 33, 4, 40, 15, false),
        Control(DID_CANCEL, ControlKind::DefaultButton, "Cancel", 101, 4, 40, 15, false),
    };
    return t;
}

DialogTemplate About() {
    DialogTemplate t{kAboutDialog, 15, 9, 187, 96, false, "", {}};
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

const std::map<int, DialogTemplate>& Templates() {
    static const std::map<int, DialogTemplate> all = [] {
        std::map<int, DialogTemplate> m;
        for (DialogTemplate t : {Preferences(), ValueBox(), Conductances(), Gating(), OtherConstants(),
                                 VoltageSteps(), Pulses(), Copy(), About()})
            m.emplace(t.id, std::move(t));
        return m;
    }();
    return all;
}

}  // namespace

const DialogTemplate& DialogTemplateById(int id) {
    const auto& all = Templates();
    auto it = all.find(id);
    if (it == all.end()) throw std::out_of_range("no dialog template with id " + std::to_string(id));
    return it->second;
}

}  // namespace hh::resources
