/*
 * Supplies the program's icon, built once on first use from one image per size, and its name,
 * which a call to SetAppName overrides.
 */
#include "framework/resources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>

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
    const QString path = QCoreApplication::applicationFilePath();
    // Qt gives an empty path while no application object exists, so a fixed name stands in.
    if (path.isEmpty()) return "velta";
    return QFileInfo(path).fileName().toStdString();
}

void SetAppName(const std::string& name) { g_appName = name; }

}  // namespace velta::framework
