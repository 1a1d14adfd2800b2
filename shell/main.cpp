// The program's entry point: makes the process a desktop application with its
// menu and delegate, then lets the event loop hand control to the launcher.
#include <string>

#include "launcher/crash_report.h"
#include "os/xdg/launch_tokens.h"
#include "os/worker/quit_signals.h"
#include "services/own_bundle.h"
#include "shell/app_name.h"
#include "shell/application.h"
#include "shell/arguments.h"
#include "shell/delegate.h"

using shell::Action;
using shell::App;

int main(int argc, char** argv) {
    // First, so that a crash anywhere is reported, and SDL adds no parachute of its own.
    InstallCrashReport();
    // Before any program is started: the launch's startup id is this process's own.
    os::TheLaunchTokens();
    shell::Application& app = shell::SDLApplication::Shared();
    shell::InstallMainMenu(app,
                           shell::ApplicationName(bundle::Name(), argc > 0 ? argv[0] : nullptr));

    shell::SDLMain delegate(shell::ArgumentsForLauncher(argc, argv));
    app.SetDelegate(&delegate);

    // Before the first SDL_Init, so that SDL leaves these signals to us.
    os::WatchQuitSignals([] { App()->SendAction(Action::Terminate); });

    for (const std::string& document : shell::DocumentsAtStart(argc, argv))
        app.PostOpenDocument(document);
    app.PostFinishLaunching();
    app.Run();

    app.SetDelegate(nullptr);
    return 0;
}
