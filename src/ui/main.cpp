// velta: the desktop program.
#include <csignal>

#include "framework/app.h"
#include "ui/main_dlg.h"

namespace {
velta::ui::CMainApp theApp;
}

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) then falls short and is
    // reported as a full disk, instead of the signal ending the program and
    // leaving its temporary files behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return velta::framework::RunApplication(argc, argv);
}
