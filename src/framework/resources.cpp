/*
 * Supplies the program's icon, built once on first use, and its display name, taken from the first
 * source that has one.
 */
#include "framework/resources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>

#include "report/strings.h"

namespace velta::framework {

namespace {
std::string g_appName;
}

const QIcon& ProgramIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/velta.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}

std::string AppName() {
    if (!g_appName.empty()) return g_appName;
    // The name the string table gives the program, as its dialogs' captions
    // spell it.
    if (std::string name = report::LoadString(report::IDR_MAINFRAME); !name.empty()) return name;
    const QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty()) return "velta";
    return QFileInfo(path).fileName().toStdString();
}

// An empty name undoes an earlier one, as AppName then falls back to the string table.
void SetAppName(const std::string& name) { g_appName = name; }

}  // namespace velta::framework
