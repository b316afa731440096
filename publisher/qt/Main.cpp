#include "platform/FileSystem.h"
#include "platform/System.h"
#include "qt/UPrincipal.h"
#include "run/EnvironmentSettings.h"
#include "run/UDM.h"

#include <QApplication>

#include <algorithm>

int main(int argc, char** argv) {
    // The window's watcher thread takes SIGINT and SIGTERM; blocked before
    // any other thread starts, they never reach a handler of the database
    // client library.
    platform::watchStopSignals({platform::StopSignal::Interrupt, platform::StopSignal::Terminate});
    // The arguments are the calling application's, whatever they look like:
    // they are read before the toolkit, which would take out those that look
    // like its own options ("-reverse", "-style X", ...), sees the command
    // line. The toolkit gets the program's name alone.
    std::vector<std::string> arguments = platform::programArguments(argc, argv);
    int toolkitArgc = std::min(argc, 1);
    char* toolkitArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(toolkitArgc, toolkitArgv);
    TDM dm;
    applySettings(dm, readEnvironmentSettings());
    TfrmPrincipal frmPrincipal(dm, platform::realFileSystem(), std::move(arguments));
    if (frmPrincipal.terminateRequested()) {
        return programEnd(frmPrincipal.exitStatus(0));
    }
    frmPrincipal.show();
    return programEnd(frmPrincipal.exitStatus(application.exec()));
}
