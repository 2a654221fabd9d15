#pragma once
// Internals shared by the .cpp files of the platform layer (Qt inside).
#include "platform/common/mnemonic.hpp"
#include "platform/common/scripts.hpp"
#include "platform/common/surface_state.hpp"
#include "platform/platform.hpp"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <mutex>
#include <string_view>

namespace hh::platform {

// The back buffer: RGB32, top row first, `scale` device pixels per client
// pixel; the window's paint takes the lock to copy it to the screen.
struct PresentationSpace::Impl : SurfaceState {
    QImage image;
};

// The program's texts are UTF-8.
inline QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The one font of the program: the application font, drawn without
// antialiasing so that text pixels carry exactly the colour asked for.
QFont ProgramFont();

// AmpersandMnemonic as a QString.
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
