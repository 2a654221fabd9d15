#pragma once
// Internals shared by the .cpp files of the platform layer (Qt inside).
#include "platform/platform.hpp"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <mutex>
#include <string_view>

namespace hh::platform {

// The back buffer. `mutex` guards every member; the window's paint takes it
// to copy `image` to the screen.
struct PresentationSpace::Impl {
    mutable std::mutex mutex;
    QImage image;          // RGB32, top row first; `scale` device pixels per client pixel
    int width = 0;         // client pixels
    int height = 0;
    int scale = 1;
    ViewMatrix matrix;
    int colour = CLR_WHITE;
    Mix mix = Mix::Overpaint;
    LineStyle lineStyle = LineStyle::Solid;
    Point current{0, 0};   // world coordinates, transformed when used
};

// A message without payload.
inline Message Msg(std::uint32_t id, std::int32_t p1 = 0, std::int32_t p2 = 0) {
    Message m;
    m.id = id;
    m.p1 = p1;
    m.p2 = p2;
    return m;
}

// The program's texts are UTF-8.
inline QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The one font of the program: the application font, drawn without
// antialiasing so that text pixels carry exactly the colour asked for.
QFont ProgramFont();

// "~Start Calc\tS" -> "&Start Calc\tS": '~' marks the mnemonic, a literal '&'
// is doubled.
QString MnemonicText(const std::string& text);
// The text a user sees: mnemonic markers removed, "&&" read as '&'.
std::string VisibleText(const QString& qtText);

// Called by Application's destructor: every window still alive loses its
// widgets without messages, before the application object goes.
void DropAllWindows();
// Marks the program's main window closed (Run then returns at once) or open.
void SetMainWindowClosed(bool closed);
// Whether Application::Run is inside its event loop.
bool EventLoopRunning();
// Whether an event is being delivered right now (a widget must then be
// deleted later, not at once).
bool InsideEventDelivery();
// The top-level widget of a window (its frame, or the frame of its main
// window for a child); null when there is none.
QWidget* TopLevelWidget(Window* w);

}  // namespace hh::platform
