#pragma once
// Internals shared by the browser platform layer. The program's window
// thread runs off the browser's main thread; the page (menus, dialogs, the
// canvas) lives on the main thread and is reached by proxied calls, and what
// the user does there comes back as tasks in the window thread's queue.
#include "platform/common/scripts.hpp"
#include "platform/common/surface_state.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hh::platform {

// The back buffer: 0xFFRRGGBB, top row first, scale × scale device pixels
// per client pixel (scale 1 but for what is on the screen: the window, a form's pictures).
struct PresentationSpace::Impl : SurfaceState {
    std::vector<std::uint32_t> pixels;
};

namespace web {

using Task = std::function<void()>;
#ifndef __EMSCRIPTEN_PTHREADS__
// The build without threads: within a call from the page's script the
// program's threads take no turns (green_threads.cpp).
extern "C" void hh_green_hold(int delta);
struct FromPage {
    FromPage() { hh_green_hold(1); }
    ~FromPage() { hh_green_hold(-1); }
};
#else
struct FromPage {};
#endif
// Any thread: the task runs on the window thread, in order.
void PushTask(Task task);
// What the user does on the page: ahead of the messages other threads have
// posted, as a desktop delivers input between batches of posted messages,
// so that a key such as Pause is not held up behind a run's stream of samples.
void PushInput(Task task);
// Window thread: the task runs once ms have passed.
void PushTimer(int ms, Task task);
// Window thread: runs tasks until pred() holds or timeoutMs pass (never
// when negative); returns pred().
bool RunUntil(const std::function<bool()>& pred, double timeoutMs);
// Called after every task: files to hand to the browser, the stored
// settings file, the screen.
void AfterTask();
// The settings files in the folder at start-up, taken as stored already (once).
void NoteStoredSettings();
// Whether the page has a document (false in the Node batch build).
bool HaveDocument();

// The program font (DejaVu Sans at the desktop's default 12 pixels).
struct FontMetrics {
    int ascent, descent, averageCharWidth, digitWidth;
};
const FontMetrics& Metrics();
int TextAdvance(std::string_view text);
// Text with its baseline on client row `baseline` (top row 0) from client
// column x, on a buffer of 0xFFRRGGBB pixels at k device pixels per client
// pixel (width and height in device pixels); glyph pixels are set in rgb,
// unblended.
void DrawText(std::uint32_t* pixels, int stride, int width, int height, int x, int baseline, std::string_view text,
              std::uint32_t rgb, int k = 1);
// The window's surface at `scale` device pixels per client pixel (the
// screen's ratio, rounded; at most kMaxScreenScale).
constexpr int kMaxScreenScale = 4;
void SetScreenSize(PresentationSpace& ps, int width, int height, int scale);
// The main window's device pixels per client pixel (1 before it opens).
int ScreenScale();

// Whether the main window is open (Application::Run's loop).
bool MainWindowOpen();
// The main window's frame copied to the canvas.
void PresentMain();
// A save dialog's answer: once the program has written the file, it goes to
// the browser as a download.
void WatchDownload(const std::string& path, const std::string& name);
// A pixel 0xFFRRGGBB in the canvas's byte order R, G, B, A.
inline std::uint32_t CanvasPixel(std::uint32_t p) {
    return 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
// Window thread: whether the user means to stop the program on the page
// (asked in a box of the page's own; true without a document).
bool ConfirmPageQuit();
// JSON string literal of a UTF-8 text.
std::string Json(std::string_view text);

}  // namespace web
}  // namespace hh::platform
