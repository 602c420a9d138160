// velta: the desktop program.
#include <csignal>

#include "framework/app.h"
#include "ui/main_dlg.h"
#include "ui/start_args.h"

#include <iostream>
#include <string>
#include <vector>

namespace {
velta::ui::CMainApp theApp;
}

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) then falls short and is
    // reported as a full disk, instead of the signal ending the program and
    // leaving its temporary files behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // The usage is shown without a display.
    if (velta::ui::AnswerHelp(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout) == 0)
        return 0;
    return velta::framework::RunApplication(argc, argv);
}
