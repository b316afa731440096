// Paldrin for Windows: the publishing run behind the Win32 main window.

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/EnvironmentSettings.h"
#include "run/Messages.h"
#include "run/UDM.h"
#include "win32/Application.h"
#include "win32/UPrincipal.h"

#include <windows.h>

#include <commctrl.h>

int main(int argc, char** argv) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    win32ui::Application application(messages::kApplicationTitle);
    TDM dm;
    applySettings(dm, readEnvironmentSettings());
    TfrmPrincipal frmPrincipal(application, dm, platform::realFileSystem(),
                               platform::programArguments(argc, argv));
    if (application.terminated()) {
        return 0;
    }
    frmPrincipal.show();
    return programEnd(application.run());
}
