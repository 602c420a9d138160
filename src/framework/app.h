// The application object: starts the toolkit, runs InitInstance, saves the
// standard profile settings at exit.
//
// One object of a class derived from Application exists as a global of the
// program; main() calls RunApplication, which makes the toolkit's
// application, sets the program's font, style, icon and translations, and
// calls InitInstance. There is no message loop of the application's own:
// InitInstance runs its dialogs modally and returns false.
//
// The profile holds the standard settings, a recent-file list among them, and
// the program's own values, in the user's configuration directory
// ($XDG_CONFIG_HOME/velta/velta.conf); it is read at LoadStdProfileSettings
// and written back when the program ends. Values are addressed as
// "section/key". The key Profile/Version says in which form the program that
// last wrote the profile kept its values (none: the first release, whose
// recent-file list held plain names); keys this program does not know are
// kept when it writes. A profile that cannot be read counts as empty, is
// never written over, and never stops the program; why it is left alone (not
// a regular file, larger than a profile may be, a link to a file that is no
// profile) is told on the terminal. framework/profile.h reads and writes the
// file.
#pragma once

#include <map>
#include <string>
#include <vector>

class QTranslator;

namespace velta::framework {

class Dialog;

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool InitInstance() = 0;
    // Writes the profile back; the program's exit code.
    virtual int ExitInstance();

    // Reads the profile with a recent-file list of `recentFiles` entries.
    void LoadStdProfileSettings(int recentFiles);
    // Writes the version, the recent-file list and the values written since
    // loading. False when the profile could not be written.
    bool SaveStdProfileSettings();

    // The recent-file list, newest first: names as bytes, at most the number
    // of entries loaded, no name twice.
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
    // Puts `name` first in the list (an earlier entry of it goes).
    void AddToRecentFileList(const std::string& name);

    // Whether LoadStdProfileSettings has run.
    bool ProfileLoaded() const { return profileLoaded_; }
    // The values the profile held when it was loaded, by "section/key".
    const std::map<std::string, std::string>& ProfileValues() const { return values_; }
    // Sets values to be written with the profile.
    void WriteProfileValues(const std::map<std::string, std::string>& values);
    // The version of the profile that was loaded; 0 when it had none.
    int ProfileVersion() const { return loadedVersion_; }
    // The form in which this program writes the profile.
    static constexpr int kProfileVersion = 1;

    // The profile file's path.
    static std::string ProfilePath();

    // The command line's arguments after the toolkit took its own, as bytes.
    const std::vector<std::string>& Arguments() const { return arguments_; }
    void SetArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

    Dialog* mainWindow = nullptr;

    static Application* Instance();

private:
    std::vector<std::string> recentFiles_;
    int recentCount_ = 0;
    bool profileLoaded_ = false;
    // The profile may not be written (see ProfileText::MayBeWritten): it is
    // left alone.
    bool profileUnreadable_ = false;
    int loadedVersion_ = 0;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> written_;
    std::vector<std::string> arguments_;
};

// Sets `values` (by "section/key") in the profile file at once, beside the
// keys it holds, with or without an application object. A profile that is
// there but cannot be read (a directory or a link loop in its place, a file
// this user may not read) is never written over: false then, as when the
// file cannot be written.
bool WriteProfileValuesNow(const std::map<std::string, std::string>& values);

// The profile's values: those the application object loaded at the start,
// else (no application object, or it has not loaded them) as the file holds
// them now.
std::map<std::string, std::string> ReadProfileValues();

// Makes the toolkit's application and runs the application object.
int RunApplication(int argc, char** argv);

// Sets the program's look on a toolkit application made elsewhere (tests):
// the style, the default font and the window icon.
void SetUpToolkit();
// Loads the toolkit's own texts (file dialogs, edit menus) in Japanese into
// `translation`; false when they are not installed.
bool LoadToolkitTranslation(QTranslator& translation);

}  // namespace velta::framework
