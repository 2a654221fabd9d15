#pragma once
// Every id of the program's resources, once: the menu and its keys, the
// dialog templates and their controls. Constants only, so that any layer,
// the platform's dialogs and the tests included, can use them by name.
#include <cstdint>

namespace hh::resources {

constexpr int kMainMenuId = 300;

// Menu command ids are kCommandBase plus an offset; the dispatcher works with the offset.
constexpr int kCommandBase = 0x3000;

// The commands: offsets from kCommandBase of the menu items, keys and buttons.
enum Command : std::uint16_t {
    kDoMenu = 300,
    kStart = 301,
    kPause = 302,
    kAbort = 303,
    kPreferences = 304,
    kLoadSettings = 305,
    kSaveSettings = 306,
    kSaveSettingsAs = 307,
    kCopyTraces = 308,
    kStartButton = 309,
    kSaveFigure = 310,      // after the Do menu's established items
    kSaveReport = 311,
    kConventions = 312,  // after the Do menu's other items
    // Added after the Do menu's own items.
    kOpenProtocol = 313,
    kSaveProtocol = 314,
    kExperiments = 315,
    kMembraneMenu = 320,
    kConductances = 321,
    kGating = 322,
    kOtherConstants = 323,
    kDefault = 324,
    kInitialVoltage = 325,
    kStimulationMenu = 330,
    kClearAll = 331,
    kVoltageSteps = 332,
    kCurrentPulses = 333,
    kVoltageClamp = 334,
    kScreenMenu = 340,
    kErase = 341,
    kMaxTime = 342,
    kTraces = 343,
    kKeptRuns = 344,        // after the Screen menu's established items
    kAbout = 350,
    // The menu after About, which holds the commands added to the program.
    kFileMenu = 360,
    kForgetKeptRuns = 345,
    kSpikeMeasures = 316,  // the measures of the last run's spikes
    // After File: the Help menu, with the lessons.
    kHelpMenu = 370,
    kLessons = 317,
    kStoredSamples = 318,  // in File, after its other items
    kClassroomDisplay = 346,  // the Screen menu's last item
    // In File, before Spike Measures: the live parameters and the course's views.
    kLiveParameters = 327,
    kPhasePlane = 328,
    kRateCurves = 329,
    kShapedCurrents = 319,  // in File: the ramp, sine and noise currents
    kCopyProtocolLink = 390,  // the browser edition only: last in File
};

// The WM_COMMAND id of a command.
constexpr int CommandId(Command c) { return kCommandBase + c; }

// The buttons carry the same ids in every dialog.
constexpr int DID_OK = 12324;
constexpr int DID_CANCEL = 12325;
constexpr int DID_HELP = 12304;

// Dialog template ids.
enum DialogId : int {
    kPreferencesDialog = 501,
    kValueBoxDialog = 510,
    kConductanceDialog = 520,
    kGatingDialog = 530,
    kOtherConstantsDialog = 540,
    kVoltageDialog = 550,
    kPulseDialog = 560,
    kCopyDialog = 570,
    kTracesDialog = 590,
    kAboutDialog = 600,
    kKeptRunsDialog = 630,
    kFigureSizeDialog = 620,
    kConventionsDialog = 610,
    kExperimentsWindow = 640,  // a form, not a modal dialog
    kQuitDialog = 650,         // Save, Discard or Cancel before work is lost
    kSpikeMeasuresDialog = 660,  // built by the shell for its rows
    kLessonsDialog = 670,      // the lessons, each to read and its protocols to open
    kStoredSamplesDialog = 680,  // the samples a run stores
    kLiveParametersWindow = 710,  // a form: the sliders of the constants a class varies most
    kCourseViewsWindow = 720,     // a form: the phase plane and the rate curves
    kShapedCurrentsDialog = 690,  // a ramp, a sine and a noise current
};

// Control ids the dialog procedures use. Static texts that no procedure
// touches have negative ids, unique within their dialog.
enum ControlId : int {
    // 501
    kLoadTablesCheck = 12790,
    kPortAnimationCheck = 12791,
    kMultitaskCheck = 12792,
    // 510
    kValueLabel = 12799,
    kValueEntry = 12800,
    // 520: gK, gNa, gL, vK, vNa, vL
    kConductanceFirstEntry = 12809,
    // 530: multipliers n, m, h, then powers n, m, h
    kGatingFirstEntry = 12819,
    // 540: cm, temp, k
    kOtherFirstEntry = 12829,
    // 550: rows of (at, strength)
    kVoltageFirstEntry = 12839,
    // 560: rows of (from, to, strength or voltage), the third column's heading, the title
    kPulseFirstEntry = 12849,
    kPulseHeading = 580,
    kPulseTitle = 581,
    // 570
    kCopyGroup = 572,
    kCopyClipboardRadio = 12861,
    kCopyFileRadio = 12862,
    // 610
    kConvention1952Radio = 12950,
    kConventionModernRadio = 12951,
    kRestingPotentialEntry = 12952,
    kTrueCurrentCheck = 12953,
    // Hint lines: the unit and sign of the fields beside them.
    kValueHint = 12801,            // 510
    kConductanceHint = 12815,      // 520, under the conductances
    kPotentialHint = 12816,        // 520, under the potentials
    kMultiplierHint = 12825,       // 530
    kPowerHint = 12826,            // 530
    kCapacityHint = 12832,         // 540, under Cm and Temp
    kUnusedKHint = 12833,          // 540, beside K
    // 590: a check box per trace in the legend's order (V, gK, gNa, Ii, n, m,
    // h), the Ii scale's radio buttons (0.2, 0.05, 0.02), the palette
    kTraceFirstCheck = 12870,
    kCurrentScaleFirstRadio = 12880,
    kAccessiblePaletteCheck = 12885,
    kTracesShowGroup = 591,
    kCurrentScaleGroup = 592,
    // 590, above the rest: INa, IK, IL
    kIonicCurrentsGroup = 593,
    kIonicCurrentFirstCheck = 12886,
    // 630: the switch, then one row per kept run (a radio button and its changes)
    kKeepRunsCheck = 12910,
    kKeptRunsNote = 12911,
    kKeptRunFirstRadio = 12920,
    kKeptRunFirstChanges = 12930,
    // 620
    kFigureWidthEntry = 12940,
    kFigureHeightEntry = 12941,
    kFigureHint = 12942,  // under the two sides
    kFigureWhiteCheck = 12943,  // above them
    // 640: the kind's radio buttons in the order of ExperimentKind, the
    // option fields, the stimulus check box, the buttons, the drawing areas
    kExperimentKindFirstRadio = 13000,
    kExperimentFirstEntry = 13010,
    kExperimentVoltageCheck = 13025,
    kExperimentRun = 13026,
    kExperimentCopy = 13027,
    kExperimentSaveCsv = 13028,
    kExperimentSavePng = 13029,
    kExperimentClose = 13030,
    kExperimentStatus = 13031,
    kExperimentTable = 13032,
    kExperimentProgress = 13033,
    kExperimentChart = 13034,
    kExperimentProtocol = 13035,   // the line of the protocol in force
    kExperimentWarning = 13036,    // under it: the protocol fires by itself
    kExperimentSummary = 13037,    // the summary figures under the table
    kExperimentMoreFirstEntry = 13700,  // the option fields after the first twelve
    // 650: what would be lost (two lines), and the answers
    kQuitFirstLine = 13040,
    kQuitSecondLine = 13041,
    kQuitSave = 13042,
    kQuitDiscard = 13043,
    // 660: Copy, the note under the table, the cells (row by row, ten a row)
    kSpikeMeasuresCopy = 13060,
    kSpikeMeasuresNote = 13061,
    kSpikeMeasuresFirstCell = 13100,
    // 670: per lesson row i, its title, Read and protocol button j
    kLessonFirstTitle = 13500,
    kLessonFirstRead = 13520,
    kLessonFirstProtocol = 13540,  // + kLessonProtocolsMax * i + j
    // 680
    kStoredSamplesEntry = 13600,
    kStoredSamplesHint = 13601,
    // 710: per parameter row i, its slider and typed value; Set, Close, the status line
    kLiveFirstSlider = 13900,
    kLiveFirstEntry = 13920,
    kLiveSet = 13940,
    kLiveClose = 13941,
    kLiveStatus = 13942,
    // 720: what is drawn (phase plane, rate curves), Close, the drawing area, the status line
    kViewPhaseRadio = 14000,
    kViewRatesRadio = 14001,
    kViewClose = 14002,
    kViewChart = 14003,
    kViewStatus = 14004,
    kViewSaveCsv = 14005,
    // 690: the rows of the ramp (4 fields), the sine (6) and the noise (6), the hint
    kShapeRampFirstEntry = 13700,
    kShapeSineFirstEntry = 13710,
    kShapeNoiseFirstEntry = 13720,
    kShapeHint = 13730,
};

}  // namespace hh::resources
