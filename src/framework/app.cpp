#include "framework/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTranslator>

#include "framework/resources.h"

// The compiled-in resources of the static framework library.
static void InitResources() { Q_INIT_RESOURCE(velta); }

namespace velta::framework {

namespace {
Application* g_app = nullptr;
const char* kRecentGroup = "Recent File List";
}  // namespace

Application::Application() { g_app = this; }

Application::~Application() {
    if (g_app == this) g_app = nullptr;
}

Application* Application::Instance() { return g_app; }

std::string Application::ProfilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
    return QFile::encodeName(dir + QStringLiteral("/velta/velta.conf")).toStdString();
}

void Application::LoadStdProfileSettings(int recentFiles) {
    recentCount_ = recentFiles;
    recentFiles_.assign(static_cast<std::size_t>(recentFiles), std::string());
    QSettings profile(QFile::decodeName(ProfilePath().c_str()), QSettings::IniFormat);
    profile.beginGroup(QString::fromLatin1(kRecentGroup));
    for (int i = 0; i < recentFiles; ++i)
        recentFiles_[static_cast<std::size_t>(i)] =
            QFile::encodeName(profile.value(QStringLiteral("File%1").arg(i + 1)).toString()).toStdString();
    profile.endGroup();
    profileLoaded_ = true;
}

void Application::SaveStdProfileSettings() {
    if (!profileLoaded_) return;
    QSettings profile(QFile::decodeName(ProfilePath().c_str()), QSettings::IniFormat);
    profile.beginGroup(QString::fromLatin1(kRecentGroup));
    for (int i = 0; i < recentCount_; ++i)
        profile.setValue(QStringLiteral("File%1").arg(i + 1),
                         QFile::decodeName(recentFiles_[static_cast<std::size_t>(i)].c_str()));
    profile.endGroup();
    profile.sync();
}

int Application::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

void SetUpToolkit() {
    InitResources();
    // The three-dimensional look of the controls.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    QApplication::setWindowIcon(ProgramIcon());
}

int RunApplication(int argc, char** argv) {
    QApplication toolkit(argc, argv);
    SetUpToolkit();
    // The toolkit's own texts (file dialogs, edit menus) in Japanese.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    Application* app = Application::Instance();
    if (!app) return 1;
    app->InitInstance();
    return app->ExitInstance();
}

}  // namespace velta::framework
