#pragma once
// Program entry, the main window procedure, the command dispatcher, the
// control of the calculation thread, and batch mode.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace hh::shell {

using platform::Message;
using platform::Window;

constexpr int kCommandBase = 0x3000;

// hhcalc [SETTINGS] opens the window; hhcalc --batch … runs headless.
int Main(int argc, char** argv);
// Batch mode; argv[1] is "--batch". Returns the exit status (2 for bad options).
int BatchMain(int argc, char** argv);

// Start-up as the program does it, up to a shown main window whose message
// loop the caller runs (tests run it with Application::ProcessUntil).
// args are the command-line arguments after the program name.
Window* StartUp(const std::vector<std::string>& args);
// Stops a running or paused calculation, joins the worker threads and
// destroys the window. Safe to call twice.
void ShutDown();

std::intptr_t MainWindowProc(Window& w, const Message& m);
void DispatchCommand(std::uint16_t offset);
void SetMenuItemEnabled(std::uint16_t offset, bool enabled);
bool IsMenuItemEnabled(std::uint16_t offset);

// Thread control, window thread.
int CalculationThreadsCreated();  // how many threads Start has created (tests)
bool CalculationThreadExists();

// The longest time between two handled window messages since the last reset, ms.
double LongestMessageGapMs();
void ResetMessageGap();

}  // namespace hh::shell
