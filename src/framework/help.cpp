#include "framework/help.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdlib>

#include "framework/modal.h"
#include "framework/resources.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::framework {

namespace {

// The help window takes input while a modal dialog runs, as a help program
// of its own would: it belongs (as a transient window) to the innermost
// modal window, and follows it whenever a modal window comes or goes (some
// window is then blocked or unblocked).
class HelpWindow : public QTextBrowser {
public:
    HelpWindow() { qApp->installEventFilter(this); }

    void FollowModal() {
        following_ = false;
        if (QWindow* w = windowHandle()) w->setTransientParent(QGuiApplication::modalWindow());
    }

protected:
    // Escape closes the help window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if ((e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked) && !following_) {
            following_ = true;
            QTimer::singleShot(0, this, [this] { FollowModal(); });
        }
        return QTextBrowser::eventFilter(watched, e);
    }

private:
    bool following_ = false;
};

QPointer<HelpWindow> g_window;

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
        g_window = new HelpWindow();
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setOpenExternalLinks(false);
        g_window->setWindowIcon(ProgramIcon());
        g_window->resize(640, 560);
        // First shown in the middle of the screen; later where the user left it.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            g_window->move(screen->availableGeometry().center() - QPoint(320, 280));
        g_window->winId();  // its window handle, for the transient parent
    }
    g_window->FollowModal();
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
