#pragma once
// The desktop the program needs, in its own names and types: windows with
// window procedures and ordered messages, a pixel drawing surface with y
// upwards and a fixed-point view matrix, dialogs built from templates (with a
// test driver), message boxes, the file dialog and the clipboard.
// No Qt type appears here; Qt lives in the .cpp files of this folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hh::platform {

// ---------------------------------------------------------------- messages

enum : std::uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0007,
    WM_CLOSE = 0x0029,  // the user closes a form's or a main window's frame
    WM_COMMAND = 0x0020,
    WM_HELP = 0x0022,     // F1 in a main window or a dialog
    WM_PAINT = 0x0023,
    WM_CONTROL = 0x0030,
    WM_INITDLG = 0x003b,
    WM_MOUSEMOVE = 0x0070,
    WM_BUTTON1DOWN = 0x0071,
    WM_BUTTON1UP = 0x0072,
    WM_BUTTON1DBLCLK = 0x0073,
    WM_BUTTON2DOWN = 0x0074,  // the right button
    WM_BUTTON2UP = 0x0075,
    WM_CHAR = 0x007a,
    WM_USER = 0x1000,
};
// The program's own messages between the threads and the windows. What
// carries data beyond two numbers is posted as a call instead (Window::PostCall,
// Form::PostCall): a function of the receiver with typed arguments, so that
// the compiler checks every message's content where it is posted.
enum : std::uint32_t {
    UM_CALCDONE = WM_USER + 3,    // to the client: the run has ended
    UM_COPYDONE = WM_USER + 4,    // to the client: p1 0 = clipboard, else file; the export holds the text
};
constexpr std::int32_t BN_CLICKED = 1;
// A slider's WM_CONTROL notifications: its position changes (while it is
// held, and at each key or click that moves it), and it is let go (also right
// after a change made by a key or a click, which does not hold it).
constexpr std::int32_t SLN_CHANGE = 2;
constexpr std::int32_t SLN_RELEASE = 3;
constexpr std::int32_t VK_ESC = 0x0f;  // WM_CHAR's key
constexpr int SC_CLOSE = 32772;

// A message is its id and two numbers:
//   WM_SIZE:        p1 = new client width, p2 = new client height (pixels;
//                   a resizable form's: dialog units)
//   mouse messages: p1 = x, p2 = y in client pixels, y upwards from the bottom
//   WM_COMMAND:     p1 = command or control id
//   WM_CONTROL:     p1 = control id, p2 = notification (BN_CLICKED, SLN_CHANGE, SLN_RELEASE)
//   WM_CHAR:        p1 = virtual key (VK_ESC; in a main window, Escape
//                   pressed over its client)
struct Message {
    std::uint32_t id = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
};

class Window;
using WindowProc = std::function<std::intptr_t(Window&, const Message&)>;
// A call posted to a window: run on the window thread with the window, in
// order with its posted messages; it owns what it captured (copies of
// records or texts), released by the queue.
using WindowCall = std::function<void(Window&)>;

// ---------------------------------------------------------------- drawing

// Colour indexes of the program's colour table.
enum : int {
    CLR_BACKGROUND = 0,  // the desktop's window background
    CLR_WHITE = -2,
    CLR_BLACK = -1,
    CLR_BLUE = 1,
    CLR_RED = 2,
    CLR_PINK = 3,
    CLR_GREEN = 4,
    CLR_CYAN = 5,
    CLR_YELLOW = 6,
    CLR_DARKGRAY = 8,
    // The Okabe–Ito colours, which viewers with the common forms of colour
    // blindness tell apart.
    CLR_ORANGE = 16,
    CLR_SKYBLUE = 17,
    CLR_BLUISHGREEN = 18,
    CLR_SOFTYELLOW = 19,
    CLR_DEEPBLUE = 20,
    CLR_VERMILION = 21,
    CLR_REDDISHPURPLE = 22,
};
// A colour outside the table, given as 0xRRGGBB (e.g. a dimmer shade of a
// table colour); any such index draws exactly that colour.
constexpr int kRgbColourFlag = 0x01000000;
constexpr int RgbColour(std::uint32_t rgb) { return kRgbColourFlag | static_cast<int>(rgb & 0xFFFFFF); }
std::uint32_t ColourRgb(int colour);  // 0xRRGGBB
// The pixels of a PNG file as 0xRRGGBB, top row first (tests compare a
// written picture with a surface). False when the file cannot be read as PNG.
bool LoadPngPixels(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels);

struct Point {
    std::int32_t x, y;
};

// The default view matrix: m11, m22 scale in 16.16 fixed point, m31, m32
// translation in pixels. A point (x, y) lands at client pixel
// (Round(x·m11/65536) + m31, Round(y·m22/65536) + m32).
struct ViewMatrix {
    std::int32_t m11 = 65536, m12 = 0, m13 = 0;
    std::int32_t m21 = 0, m22 = 65536, m23 = 0;
    std::int32_t m31 = 0, m32 = 0, m33 = 1;
};

// Xor flips the colour's RGB bits in each pixel of a line, polyline or
// filled polygon, each pixel once per call (also where a polyline meets
// itself), so drawing the same thing twice restores the buffer. Text and
// FillRect always overpaint.
enum class Mix { Overpaint, Xor };

// The pattern of lines and polylines, in client pixels along a segment's
// major axis (x where the segment is at least as wide as high, else y),
// repeating from coordinate 0, so that a line drawn in stretches shows the
// pattern it shows drawn at once. Set (1) and skipped (0) pixels:
// Dash 111111110000, Dot 11000, DashDot 1111111100011000. Filled polygons
// keep solid outlines.
enum class LineStyle { Solid, Dash, Dot, DashDot };

// What a surface draws, handed on as it is drawn (for a picture in another
// form, such as SVG): in client pixels with y upwards, after the view
// matrix, in 0xRRGGBB. XOR drawing (the cursor line) is not handed on.
// Lines and areas keep the view matrix's fractions of a pixel, which the
// pixels round away.
struct PointF {
    double x, y;
};
class DrawingRecorder {
public:
    virtual ~DrawingRecorder() = default;
    // A polyline through points (at least two), `width` client pixels wide.
    virtual void PolyLine(const std::vector<PointF>& points, std::uint32_t rgb, LineStyle style, int width) = 0;
    virtual void Polygon(const std::vector<PointF>& points, std::uint32_t rgb) = 0;  // filled
    virtual void Rect(int x0, int y0, int x1, int y1, std::uint32_t rgb) = 0;     // x0 ≤ x < x1, y0 ≤ y < y1
    // Text whose baseline starts at p, in a font of fontPixels pixels, `advance` pixels long.
    virtual void Text(Point p, std::string_view text, std::uint32_t rgb, double fontPixels, int advance) = 0;
};

// A back buffer in client pixels, y upwards, drawn aliased with 1-pixel pens.
// Every primitive locks the buffer for its own duration, so the window's
// paint can copy it to the screen while another thread draws.
constexpr int kMaxSurfaceSide = 16384;                 // device pixels a side of a surface
constexpr std::int64_t kMaxSurfacePixels = 1 << 26;    // device pixels of a surface in all

class PresentationSpace {
public:
    PresentationSpace();
    ~PresentationSpace();
    PresentationSpace(const PresentationSpace&) = delete;
    PresentationSpace& operator=(const PresentationSpace&) = delete;

    // New size in client pixels, held to the limits above; the content
    // becomes black. Drawn at the device pixel ratio so that lines stay crisp
    // on HiDPI screens.
    void SetSize(int width, int height, double devicePixelRatio = 1.0);
    int Width() const;
    int Height() const;

    void SetDefaultViewMatrix(const ViewMatrix& m);
    ViewMatrix DefaultViewMatrix() const;
    void SetColor(int colour);
    void SetMix(Mix mix);
    void SetLineStyle(LineStyle style);  // Solid until set
    // Overpainted lines and polylines this many client pixels wide (1 until
    // set, at most 16); XOR lines stay one pixel wide.
    void SetLineWidth(int width);
    // Text drawn and measured at this multiple of the default font's size
    // (1 until set, held to 0.5 … 8). The page draws text at one size.
    void SetTextScale(double factor);
    // Every primitive drawn from now on is also handed to the recorder (none: not).
    void SetRecorder(DrawingRecorder* recorder);

    // Points are transformed by the view matrix.
    void Move(Point p);
    void Line(Point to);                          // from the current position
    void PolyLine(const Point* points, std::size_t count);  // from the current position through points
    void FillPolygon(const Point* points, std::size_t count, int colour);  // interior and outline pixels
    void CharStringAt(Point p, std::string_view text);  // baseline starts at p; current position moves to the end
    void CharString(std::string_view text);             // at the current position

    // Client pixels, not transformed: x0 ≤ x < x1, y0 ≤ y < y1.
    void FillRect(int x0, int y0, int x1, int y1, int colour);

    // Metrics of the default font, in pixels.
    int AverageCharWidth() const;
    int EmHeight() const;
    int TextWidth(std::string_view text) const;

    // 0xRRGGBB of client pixel (x, y), y upwards; 0 outside.
    std::uint32_t PixelAt(int x, int y) const;
    // Bit-for-bit copy of the buffer, for comparisons in tests.
    std::vector<std::uint32_t> Snapshot() const;
    // The whole buffer, or (deviceWidth, deviceHeight > 0) its lower left
    // deviceWidth × deviceHeight device pixels, as a PNG file.
    bool SavePng(const std::string& path, int deviceWidth = 0, int deviceHeight = 0) const;
    // Device pixels per client pixel (SetSize's ratio as this platform draws it).
    int DeviceScale() const;
    // Every pixel's 0xRRGGBB replaced by map's.
    void Recolour(const std::function<std::uint32_t(std::uint32_t rgb)>& map);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- windows

struct MenuItem {
    enum Kind { Text, Submenu, Bitmap, SysCommand };
    Kind kind = Text;
    std::string text;             // '~' marks the mnemonic, '\t' separates the key text
    int id = 0;
    const char* const* xpm = nullptr;  // picture of a Bitmap item
    std::vector<MenuItem> items;       // of a Submenu
};

struct Accelerator {
    char key;          // upper-case letter; works plain and with Ctrl
    int command;       // WM_COMMAND id, or SC_CLOSE when sysCommand
    bool sysCommand = false;
};

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;  // desktop pixels, origin at the bottom left
};

// A rectangle as the window system counts: top-left corner, y downwards.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// The largest window side the window system takes (X11 counts in 16 bits).
constexpr int kMaxWindowSide = 32767;
// Where a frame placement (y upwards from the bottom of the primary screen)
// puts the frame on these screens. The placement is used when its size fits
// the box around the screens and it overlaps one of them. A placement on no
// screen goes to (50, 50) with its size; one whose size does not fit (or is
// not positive) goes to (50, 50) with the default size. Computed without
// overflow for any input; the result always lies in the range of int.
ScreenRect FitFramePlacement(const Placement& p, int defaultWidth, int defaultHeight,
                             const std::vector<ScreenRect>& screens, const ScreenRect& primary);

class Window {
public:
    // The frame with its title, menu and accelerators, and its client window,
    // whose procedure gets WM_CREATE before this returns. The frame is shown
    // by Show().
    static Window* CreateMain(const std::string& title, WindowProc clientProc, const std::vector<MenuItem>& menu,
                              const std::vector<Accelerator>& accelerators);
    // A child of this window at (x, y) (client pixels of the parent, y upwards),
    // kept there when the parent is resized; its procedure gets WM_CREATE
    // before this returns. The child belongs to this window: it lives as long
    // as this Window object.
    Window* CreateChild(WindowProc proc, int x, int y, int width, int height);

    void Show();
    // WM_DESTROY to this procedure, then to the children's, then the widgets
    // go; a main window's end also ends Application::Run. Idempotent; the
    // Window object stays usable (posts to it are dropped, sizes read 0).
    void Destroy();
    // As the title bar's close: a main window's procedure gets WM_CLOSE
    // first, and a non-zero result keeps the window; otherwise as Destroy.
    void Close();
    void SetTitle(const std::string& title);  // a main window's title bar

    void Post(Message m);           // any thread; handled in order on the window thread
    void PostCall(WindowCall call); // any thread; run in order with the messages, dropped once destroyed
    std::intptr_t Send(const Message& m);  // window thread; calls the procedure directly

    void Invalidate();              // the procedure gets WM_PAINT when the thread is next idle
    void InvalidateAfter(int ms);   // the same, after a delay
    void Update();                  // WM_PAINT now, if invalid
    void Refresh();                 // any thread: copy the attached surface to the screen, no WM_PAINT

    // The surface that the client's paint copies to the screen; resized with the client.
    void AttachSurface(PresentationSpace* ps);

    // Inside WM_PAINT of a child: erase to bg and draw text at the top left in fg.
    void PaintText(const std::string& text, int fg, int bg);

    int ClientWidth() const;
    int ClientHeight() const;
    void SetSize(int width, int height);            // child windows
    void SetClientSize(int width, int height);      // main window: resize so the client has this size

    Placement FramePlacement() const;
    // Placed as FitFramePlacement says for the screens of the desktop.
    void SetFramePlacement(const Placement& p);
    // The size a placement that does not fit falls back to (400 × 380 until set).
    void SetDefaultFrameSize(int width, int height);

    void SetMenuItemEnabled(int id, bool enabled);
    bool IsMenuItemEnabled(int id) const;
    // The item's text as given to the menu (for tests): '&' before the
    // mnemonic letter, "&&" for a literal '&', the key text after a tab.
    std::string MenuItemText(int id) const;

    struct Impl;
    Impl& impl() const { return *impl_; }
    ~Window();

private:
    Window();
    std::unique_ptr<Impl> impl_;
};

// The program's application object and message loop. It owns the list of
// its main windows (a window still open at its end is destroyed without
// messages) and ends them in order when the display goes away: the window
// system then ends the process from inside the loop, and each main window
// first gets WM_DESTROY (so that the program stops its threads), with the
// reason on standard error.
class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Until the main window is closed. An exception thrown by a procedure
    // while the loop delivers a message ends the loop and is thrown from
    // here (from ProcessEvents and ProcessUntil likewise).
    int Run();
    static void ProcessEvents();    // handle pending messages (tests)
    // Run pending messages until pred() or timeout; returns pred().
    static bool ProcessUntil(const std::function<bool()>& pred, int timeoutMs);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- dialogs

enum class ControlKind {
    Static,         // text, left aligned, vertically centred
    StaticCentered, // text, centred
    Entry,          // single-line, right-aligned, auto-scrolling, framed
    PushButton,
    DefaultButton,
    HelpButton,
    CheckBox,       // automatic
    RadioButton,    // automatic
    GroupBox,
    Surface,        // a form's drawing area: shows the PresentationSpace attached to it
    // Rows of cells, read-only, scrolled, its cells selectable; its text is
    // tab-separated: the column headers on the first line, then one line per
    // row. The selected cells copy (Ctrl+C) as tab-separated text.
    Table,
    Slider,         // horizontal, whole positions from low to high; its text is its position
};

// Positions and sizes in dialog units, origin at the lower-left corner.
struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string text;
    int x, y, cx, cy;
    bool tabStop = true;
    std::string tip = {};  // tooltip; none when empty
    // An entry that takes one number, never negative: a phone may offer its
    // decimal keypad (which has no minus sign, comma or E) for it.
    bool unsignedNumber = false;
    int low = 0, high = 100;  // a slider's range of positions
};

struct DialogTemplate {
    int id;
    int x, y, cx, cy;
    bool titleBar = false;
    std::string title;
    std::vector<ControlTemplate> controls;
    // The push button that Escape presses (WM_COMMAND with its id) when the
    // dialog has it; without one, Escape sends WM_CHAR with VK_ESC.
    int escapeId = 0;
    // A form the user can resize when set: no smaller than this many pixels
    // (or its screen, when that is smaller), no larger than its screen; it
    // opens cx × cy units large or as large as its screen allows. Its
    // procedure gets WM_SIZE (p1, p2: the client area in dialog units) and
    // places its controls itself (Dialog::PlaceItem).
    int minWidth = 0, minHeight = 0;
};

class Dialog;
// A call posted to a form: run on the window thread with its controls.
using FormCall = std::function<void(Dialog&)>;
// Gets WM_INITDLG, WM_COMMAND (push buttons, p1 = id) and WM_CONTROL
// (check and radio buttons, p1 = id, p2 = BN_CLICKED) and WM_HELP (F1). Escape sends
// WM_COMMAND with the template's escapeId when the dialog has that button, and
// WM_CHAR with VK_ESC when it has not.
using DialogProc = std::function<std::intptr_t(Dialog&, const Message&)>;

// A slider's ItemText is its position in decimal digits; SetItemText moves it
// there without a notification.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual std::string ItemText(int id) const = 0;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void Dismiss(int result) = 0;
    virtual void ShowMessage(const std::string& text) = 0;  // message box owned by the dialog, over it
    // The keyboard focus to the control (an entry field's text selected, so
    // that typing replaces it): after a refusal, the field refused.
    virtual void FocusItem(int id) = 0;
    // A hidden control is not drawn and takes no input or focus.
    virtual void ShowItem(int id, bool shown) = 0;
    // The control at (x, y), cx × cy dialog units, from the lower left of
    // the client area as large as it now is.
    virtual void PlaceItem(int id, int x, int y, int cx, int cy) = 0;
};

// Default processing: a WM_COMMAND dismisses the dialog with the command id.
std::intptr_t DefDialogProc(Dialog& d, const Message& m);

// Modal, centred over its owner (the template's x and y are not used);
// returns the value given to Dismiss. A dialog dismissed at WM_INITDLG
// returns at once. What the procedure works on, it captures.
int RunDialog(Window* owner, const DialogTemplate& t, DialogProc proc);

class DialogTester;

// ---------------------------------------------------------------- forms

// A window built from a dialog template that leaves its owner usable (shown
// at once, near the owner). Its procedure gets WM_INITDLG, WM_COMMAND and
// WM_CONTROL as a dialog's does, WM_CLOSE when the user closes the frame (the
// procedure decides whether to Close), and the messages posted to it.
// Dismiss closes it. Destroying the object closes it without messages.
class Form {
public:
    static std::unique_ptr<Form> Open(Window* owner, const DialogTemplate& t, DialogProc proc);
    virtual ~Form() = default;
    virtual Dialog& Controls() = 0;
    virtual DialogTester& Tester() = 0;       // acts on it as a user would (tests)
    virtual void Post(Message m) = 0;         // any thread; handled in order on the window thread, dropped once closed
    virtual void PostCall(FormCall call) = 0; // any thread; run in order with the messages, dropped once closed
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A Surface control shows ps from its top left; RefreshSurface (window
    // thread) copies it to the screen again. SurfaceSize is the control's
    // size in pixels.
    virtual void AttachSurface(int id, PresentationSpace* ps) = 0;
    virtual void RefreshSurface(int id) = 0;
    virtual void SurfaceSize(int id, int& width, int& height) const = 0;
};

// ---------------------------------------------------------------- test driver

// Acts on an open dialog as a user would. Naming a control the dialog does
// not have, typing into what is not an entry field, acting on a hidden
// control or on a dialog already closed throws std::logic_error.
class DialogTester {
public:
    virtual ~DialogTester() = default;
    virtual int TemplateId() const = 0;
    virtual void SetText(int id, const std::string& text) = 0;   // type into an entry field
    virtual std::string Text(int id) const = 0;                  // any control's text as shown
    virtual bool Checked(int id) const = 0;
    virtual void Click(int id) = 0;      // push, check or radio button as a mouse click
    virtual bool IsOpen() const = 0;
    virtual int Result() const = 0;      // valid once closed
    virtual int FocusedId() const = 0;   // the control with the dialog's focus; 0 for none
    virtual bool Shown(int id) const = 0;  // not hidden by ShowItem
    // A slider taken with the mouse and moved to a position (it stays held),
    // and let go; positions beyond its range stop at its ends.
    virtual void MoveSlider(int id, int position) = 0;
    virtual void ReleaseSlider(int id) = 0;
};

// When scripts are queued, RunDialog runs the next script on the live dialog
// instead of a modal loop; a script that leaves the dialog open cancels it
// afterwards. Message boxes are then recorded, not shown, and file dialogs
// answered from the file-dialog script.
void PushDialogScript(std::function<void(DialogTester&)> script);
void SetScriptedMode(bool on);       // message boxes and file dialogs scripted, without dialogs queued
bool ScriptedMode();
std::vector<std::string>& RecordedMessages();
struct FileDialogRequest {
    std::string title;    // e.g. "Load File"
    std::string pattern;  // e.g. "*.HXL"
    bool saveAs;
};
void SetFileDialogScript(std::function<std::string(const FileDialogRequest&)> answer);

// ---------------------------------------------------------------- small services

// A help page (HTML without scripts or outside references) in a modal viewer
// with a Close button, over the owner (null: over the open dialog). In
// scripted mode the title is recorded instead.
void ShowHelp(Window* owner, const std::string& title, const std::string& html);
std::vector<std::string>& RecordedHelp();

// Message box with an empty title, an OK button and no icon.
void ShowMessageBox(Window* owner, const std::string& text);
// The standard file dialog; patterns match regardless of case. The full name,
// or "" when cancelled. A name to save under that has no extension gets the
// pattern's (WithPatternExtension), so that the file is listed by the same
// pattern when it is opened again.
std::string AskFile(Window* owner, const std::string& title, const std::string& pattern, bool saveAs);
// name, with the extension of a pattern "*.EXT" in lower case added when
// the name's last part has none ("p1" with "*.toml": "p1.toml"; "p1.txt"
// stays) and no file exists under the name as given. Other patterns and
// empty names leave the name as it is.
std::string WithPatternExtension(const std::string& name, const std::string& pattern);
void SetClipboardText(const std::string& text);
std::string ClipboardText();

// A sentence for a screen reader, said when it is free (the page's polite
// live region); the desktop says nothing.
void Announce(const std::string& text);

// Small values remembered for the user across sessions (not in any settings
// file), in the user's configuration folder, or in the file that the
// environment variable HHCALC_USER_SETTINGS names (tests). UserSetting gives
// "" for a key never set; SetUserSetting returns false when the value could
// not be written.
std::string UserSetting(const std::string& key);
bool SetUserSetting(const std::string& key, const std::string& value);

// The web page of the browser edition, where the program has one (not the
// desktop, not the batch program under Node). Session values are kept for
// the page's tab through a reload, and go with the tab (SessionValue gives
// "" for a key never set); ShowProtocolLink shows the link of the page that
// opens the protocol text (named `name` there) and puts it on the
// clipboard. Without a page the three do nothing.
bool HasPage();
std::string SessionValue(const std::string& key);
void SetSessionValue(const std::string& key, const std::string& value);
void ShowProtocolLink(const std::string& name, const std::string& protocolText);

}  // namespace hh::platform
