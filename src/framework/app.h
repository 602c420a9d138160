// The application object: starts the toolkit, runs InitInstance, saves the
// standard profile settings at exit.
//
// One object of a class derived from Application exists as a global of the
// program; main() calls RunApplication, which makes the toolkit's
// application, sets the program's font, style, icon and translations, and
// calls InitInstance. There is no message loop of the application's own:
// InitInstance runs its dialogs modally and returns false.
//
// The profile holds the standard settings, a recent-file list among them, in
// the user's configuration directory ($XDG_CONFIG_HOME/velta/velta.conf); it
// is read at LoadStdProfileSettings and written back when the program ends.
#pragma once

#include <string>
#include <vector>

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

    // Reads the standard settings with a recent-file list of `recentFiles`
    // entries.
    void LoadStdProfileSettings(int recentFiles);
    void SaveStdProfileSettings();
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
    // The profile file's path.
    static std::string ProfilePath();

    Dialog* mainWindow = nullptr;

    static Application* Instance();

private:
    std::vector<std::string> recentFiles_;
    int recentCount_ = 0;
    bool profileLoaded_ = false;
};

// Makes the toolkit's application and runs the application object.
int RunApplication(int argc, char** argv);

// Sets the program's look on a toolkit application made elsewhere (tests):
// the style, the default font and the window icon.
void SetUpToolkit();

}  // namespace velta::framework
