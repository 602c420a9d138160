#include "framework/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <functional>

#include "framework/resources.h"
#include "tools/checks.h"
#include "tools/settings_profile.h"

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

namespace {

QString ProfileFile() { return QFile::decodeName(Application::ProfilePath().c_str()); }

// Whether the profile is absent, or there and readable as a file.
bool ProfileReadable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    QFile file(path);
    return info.isFile() && file.open(QIODevice::ReadOnly);
}

// Opens the profile at `path` (read again, so that keys written meanwhile by
// someone else stay), lets `set` change it and writes it; never over a
// profile that cannot be read.
bool WriteIntoProfile(const QString& path, const std::function<void(QSettings&)>& set) {
    if (!ProfileReadable(path)) return false;
    QSettings profile(path, QSettings::IniFormat);
    set(profile);
    profile.sync();
    // A format error is the old file's: what could not be read of it is gone.
    return profile.status() != QSettings::AccessError;
}

QString RecentKey(int i) { return QStringLiteral("%1/File%2").arg(QString::fromLatin1(kRecentGroup)).arg(i + 1); }

}  // namespace

void Application::LoadStdProfileSettings(int recentFiles) {
    recentCount_ = std::max(recentFiles, 0);
    recentFiles_.clear();
    values_.clear();
    written_.clear();
    loadedVersion_ = 0;
    profileLoaded_ = true;
    const QString path = ProfileFile();
    profileUnreadable_ = !ProfileReadable(path);
    if (profileUnreadable_) return;
    QSettings profile(path, QSettings::IniFormat);
    for (const QString& key : profile.allKeys()) {
        const QVariant value = profile.value(key);
        QString text;
        if (value.typeId() == QMetaType::QString)
            text = value.toString();
        else if (value.typeId() == QMetaType::QStringList)
            text = value.toStringList().join(QStringLiteral(", "));
        else
            continue;
        values_[key.toStdString()] = text.toStdString();
    }
    auto version = values_.find("Profile/Version");
    if (version != values_.end()) {
        unsigned v = 0;
        if (!tools::ReadUnsigned(version->second, v, 1, 1000000)) loadedVersion_ = static_cast<int>(v);
    }
    for (int i = 0; i < recentCount_; ++i) {
        auto entry = values_.find(RecentKey(i).toStdString());
        if (entry == values_.end() || entry->second.empty()) continue;
        std::string name;
        if (loadedVersion_ == 0) {
            // The first release kept the names as text.
            name = QFile::encodeName(QString::fromStdString(entry->second)).toStdString();
        } else if (!tools::DecodeBytes(entry->second, name)) {
            continue;
        }
        if (name.empty() || name.find('\0') != std::string::npos) continue;
        if (std::find(recentFiles_.begin(), recentFiles_.end(), name) == recentFiles_.end())
            recentFiles_.push_back(name);
    }
}

void Application::AddToRecentFileList(const std::string& name) {
    if (name.empty() || recentCount_ == 0) return;
    recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), name), recentFiles_.end());
    recentFiles_.insert(recentFiles_.begin(), name);
    if (recentFiles_.size() > static_cast<std::size_t>(recentCount_)) recentFiles_.resize(static_cast<std::size_t>(recentCount_));
}

void Application::WriteProfileValues(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        written_[key] = value;
        values_[key] = value;
    }
}

bool Application::SaveStdProfileSettings() {
    if (!profileLoaded_ || profileUnreadable_) return false;
    return WriteIntoProfile(ProfileFile(), [this](QSettings& profile) {
        profile.setValue(QStringLiteral("Profile/Version"), QString::number(kProfileVersion));
        for (int i = 0; i < recentCount_; ++i) {
            const std::size_t n = static_cast<std::size_t>(i);
            profile.setValue(RecentKey(i), n < recentFiles_.size()
                                               ? QString::fromStdString(tools::EncodeBytes(recentFiles_[n]))
                                               : QString());
        }
        for (const auto& [key, value] : written_)
            profile.setValue(QString::fromStdString(key), QString::fromStdString(value));
    });
}

bool WriteProfileValuesNow(const std::map<std::string, std::string>& values) {
    return WriteIntoProfile(ProfileFile(), [&values](QSettings& profile) {
        for (const auto& [key, value] : values)
            profile.setValue(QString::fromStdString(key), QString::fromStdString(value));
    });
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

bool LoadToolkitTranslation(QTranslator& translation) {
    return translation.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

int RunApplication(int argc, char** argv) {
    QApplication toolkit(argc, argv);
    SetUpToolkit();
    QTranslator qtTexts;
    if (LoadToolkitTranslation(qtTexts)) QApplication::installTranslator(&qtTexts);
    Application* app = Application::Instance();
    if (!app) return 1;
    // The toolkit has taken its own options out of argv.
    app->SetArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    app->InitInstance();
    return app->ExitInstance();
}

}  // namespace velta::framework
