#include "platform/FileSystem.h"
#include "platform/ProgramArguments.h"
#include "qt/UPrincipal.h"
#include "run/UDM.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TDM dm;
    TfrmPrincipal frmPrincipal(dm, platform::realFileSystem(),
                               platform::programArguments(argc, argv));
    if (frmPrincipal.terminateRequested()) {
        return 0;
    }
    frmPrincipal.show();
    return application.exec();
}
