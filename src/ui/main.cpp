// velta: the desktop program.
#include "framework/app.h"
#include "ui/main_dlg.h"

namespace {
velta::ui::CMainApp theApp;
}

int main(int argc, char** argv) { return velta::framework::RunApplication(argc, argv); }
