// The program's compiled-in resources: the icon, and the name of the
// application that message boxes show as their caption.
#pragma once

#include <string>

class QIcon;

namespace velta::framework {

// Icon 128 in all its sizes.
const QIcon& ProgramIcon();

// The application's name, as the caption of message boxes: the one set, else
// the string table's IDR_MAINFRAME, else the executable's file name without
// its directory.
std::string AppName();
void SetAppName(const std::string& name);

}  // namespace velta::framework
