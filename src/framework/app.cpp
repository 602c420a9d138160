/*
 * Keeps the program's single application object and the profile it loads at the start and writes
 * back at the end. RunApplication starts the toolkit, passes on the arguments, then calls
 * InitInstance and ExitInstance, and the latter saves. Loading puts what the file held into
 * values_ and the decoded names into recentFiles_; later changes go into written_ too, and a save
 * hands over just written_, the version and the recent names. A save needs a load before it and is
 * refused when the loaded profile may not be written.
 */
#include "framework/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <iostream>

#include "framework/profile.h"
#include "framework/resources.h"
#include "report/names.h"
#include "report/strings.h"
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
    // An object that registered itself later stays registered when an earlier one is destroyed.
    if (g_app == this) g_app = nullptr;
}

Application* Application::Instance() { return g_app; }

std::string Application::ProfilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
    return QFile::encodeName(dir + QStringLiteral("/velta/velta.conf")).toStdString();
}

namespace {

// Tells on the terminal why the profile is left alone.
void TellProfileLeftAlone(const ProfileText& text, const std::string& path) {
    // Zero stands for nothing to tell. A malformed profile is mentioned only when it was reached
    // through a link.
    unsigned id = 0;
    switch (text.state) {
    case ProfileState::NotAFile: id = report::IDS_PROFILE_NOT_FILE; break;
    case ProfileState::TooLarge: id = report::IDS_PROFILE_TOO_LARGE; break;
    case ProfileState::Unreadable: id = report::IDS_PROFILE_UNREADABLE; break;
    case ProfileState::Read:
        if (text.link && !text.wellFormed) id = report::IDS_PROFILE_LINK_NOT_PROFILE;
        break;
    case ProfileState::Absent: break;
    }
    if (id != 0) std::cerr << report::ForLocaleCharset(report::FormatMessage(id, report::DisplayName(path)));
}

// Slots count from 0 and keys from 1: RecentKey(0) is "Recent File List/File1".
std::string RecentKey(int i) { return std::string(kRecentGroup) + "/File" + std::to_string(i + 1); }

}  // namespace

void Application::LoadStdProfileSettings(int recentFiles) {
    recentCount_ = std::max(recentFiles, 0);
    recentFiles_.clear();
    values_.clear();
    // Values set before loading are dropped here, so WriteProfileValues belongs after it.
    written_.clear();
    loadedVersion_ = 0;
    profileLoaded_ = true;
    const std::string path = ProfilePath();
    const ProfileText text = ReadProfile(path);
    profileUnreadable_ = !text.MayBeWritten();
    TellProfileLeftAlone(text, path);
    values_ = text.Values();
    auto version = values_.find("Profile/Version");
    if (version != values_.end()) {
        unsigned v = 0;
        // A true refusal means the number was not accepted; the version then stays 0 and the names
        // are taken as plain text.
        if (!tools::ReadUnsigned(version->second, v, 1, 1000000)) loadedVersion_ = static_cast<int>(v);
    }
    for (int i = 0; i < recentCount_; ++i) {
        auto entry = values_.find(RecentKey(i));
        // Unused slots are saved as empty strings, so a gap is skipped and does not end the list.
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
    // With a, b, c in the list, adding b leaves a, c and then gives b, a, c.
    recentFiles_.erase(std::remove(recentFiles_.begin(), recentFiles_.end(), name), recentFiles_.end());
    recentFiles_.insert(recentFiles_.begin(), name);
    if (recentFiles_.size() > static_cast<std::size_t>(recentCount_)) recentFiles_.resize(static_cast<std::size_t>(recentCount_));
}

void Application::WriteProfileValues(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        // written_ is what the next save hands over; values_ lets ReadProfileValues show the
        // change before that.
        written_[key] = value;
        values_[key] = value;
    }
}

bool Application::SaveStdProfileSettings() {
    if (!profileLoaded_ || profileUnreadable_) return false;
    // Starts from written_ and not values_, so a value that was merely loaded is not handed back.
    std::map<std::string, std::string> values = written_;
    values["Profile/Version"] = std::to_string(kProfileVersion);
    for (int i = 0; i < recentCount_; ++i) {
        const std::size_t n = static_cast<std::size_t>(i);
        // Slots past the end are emptied, or names from an earlier, longer list would come back at
        // the next load.
        values[RecentKey(i)] = n < recentFiles_.size() ? tools::EncodeBytes(recentFiles_[n]) : std::string();
    }
    return WriteProfile(ProfilePath(), values);
}

// Leaves a loaded application object's maps alone, so ReadProfileValues does not show these values
// until the next load.
bool WriteProfileValuesNow(const std::map<std::string, std::string>& values) {
    return WriteProfile(Application::ProfilePath(), values);
}

std::map<std::string, std::string> ReadProfileValues() {
    const Application* app = Application::Instance();
    if (app && app->ProfileLoaded()) return app->ProfileValues();
    return ReadProfile(Application::ProfilePath()).Values();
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
    // Installing a translator does not pass on its ownership, so it lives here until the dialogs
    // have run.
    QTranslator qtTexts;
    if (LoadToolkitTranslation(qtTexts)) QApplication::installTranslator(&qtTexts);
    Application* app = Application::Instance();
    if (!app) return 1;
    // The toolkit has taken its own options out of argv.
    app->SetArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    // The result is not looked at: ExitInstance runs and saves either way.
    app->InitInstance();
    return app->ExitInstance();
}

}  // namespace velta::framework
