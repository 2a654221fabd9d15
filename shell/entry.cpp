// Program entry: batch mode or the window, under one top-level handler.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

void ReportFatal(const std::string& what, const std::string& where) {
    MainWindowState& program = Program();
    // Only the first report counts: the message box runs a nested loop in
    // which a second failure could arrive.
    if (program.fatalReported.exchange(true)) return;
    const std::string text = "hhcalc ends after an unexpected error in " + where + ":\n" + what;
    std::fprintf(stderr, "%s\n", text.c_str());
    Window* client = program.plot.ClientWindow();
    platform::ShowMessageBox(client, text);
    // Closing the frame ends the message loop; Main then shuts down and fails.
    if (client) client->Close();
}

bool FatalErrorReported() { return Program().fatalReported.load(); }
void ClearFatalError() { Program().fatalReported = false; }

int Main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--batch") return BatchMain(argc, argv);
    // The options of the window's command line need no display: they are
    // answered before any window or platform exists. --probe is taken out of
    // the arguments: the first one left names the settings file.
    bool probe = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--probe") {
            probe = true;
            continue;
        }
        args.emplace_back(arg);
        if (arg == "--help") {
            std::fputs(HelpText(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts(VersionText());
            return 0;
        }
        if (arg.starts_with("--")) {
            const std::string why = arg == "--batch" ? "--batch must be the first argument" : "unknown option " + QuotedText(arg);
            std::fprintf(stderr, "hhcalc: %s (hhcalc --help lists the options)\n", why.c_str());
            return 2;
        }
    }

    platform::Application app(argc, argv);
    const char* where = "the start-up";
    try {
        SetProbeEnabled(probe);
        StartUp(args);
        where = "the message loop";
        app.Run();
        where = "the shutdown";
        ShutDown();
        if (probe) {
            std::fprintf(stderr, "hhcalc: longest time between two window messages during runs: %.1f ms (%ld messages)\n",
                         LongestMessageGapMs(), MessagesMeasured());
        }
    } catch (const std::exception& e) {
        ReportFatal(e.what(), where);
        ShutDown();
        return 1;
    } catch (...) {
        ReportFatal("an exception of unknown type", where);
        ShutDown();
        return 1;
    }
    return FatalErrorReported() ? 1 : 0;
}

}  // namespace hh::shell
