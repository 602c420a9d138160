#include "framework/help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <cstdlib>

#include "framework/modal.h"
#include "framework/resources.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::framework {

namespace {

QPointer<QTextBrowser> g_window;

}  // namespace

std::string HelpFilePath() {
    QStringList candidates;
    if (const char* env = std::getenv("VELTA_HELP_FILE"); env && *env) {
        candidates << QFile::decodeName(env);
    } else {
        const QString dir = QCoreApplication::applicationDirPath();
        candidates << dir + QStringLiteral("/velta-help.html")
                   << dir + QStringLiteral("/../share/velta/velta-help.html");
    }
    for (const QString& c : candidates) {
        QFileInfo info(c);
        if (info.isFile() && info.isReadable()) return QFile::encodeName(info.absoluteFilePath()).toStdString();
    }
    return {};
}

void ShowHelp(unsigned context) {
    if (ModalHook* hook = CurrentModalHook())
        if (hook->Help(context)) return;
    const std::string path = HelpFilePath();
    QFile file(QFile::decodeName(path.c_str()));
    if (path.empty() || !file.open(QIODevice::ReadOnly)) {
        MessageBox(report::LoadString(report::IDS_HELP_FAILED), report::MB_ICONEXCLAMATION);
        return;
    }
    file.close();
    if (!g_window) {
        g_window = new QTextBrowser();
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setOpenExternalLinks(false);
        g_window->setWindowIcon(ProgramIcon());
        g_window->resize(640, 560);
    }
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
    g_window->setSource(url);
    g_window->setWindowTitle(g_window->documentTitle().isEmpty() ? QStringLiteral("VELTA ヘルプ")
                                                                 : g_window->documentTitle());
    g_window->scrollToAnchor(QString::number(context));
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

void QuitHelp() {
    if (g_window) g_window->close();
}

bool HelpIsOpen() { return g_window && g_window->isVisible(); }

}  // namespace velta::framework
