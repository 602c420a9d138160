// The modal boxes of the framework: message box, file dialogs, pop-up menus
// and help, and the seam through which tests answer them.
//
// Every modal thing the program shows goes through here. Without a hook the
// real box is shown. With a hook installed (tests), the hook answers instead:
// it sees what would have been shown and gives the user's answer; a modal
// dialog is made and initialised as usual, then handed to the hook, which
// drives its controls and must end it (one that it leaves open is ended with
// IDCANCEL, so that no test waits for a person).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "framework/templates.h"

class QFileDialog;
class QMenu;
class QMessageBox;
class QPoint;
class QString;
class QUrl;
class QWidget;

namespace velta::framework {

class Dialog;

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;         // "description|pattern|...||"
    std::string initialName;
    // The folder the dialog starts in when there is no initial name; the
    // framework sets it to the folder of the newest recent file.
    std::string initialDirectory;
    std::string defaultExtension;  // without the dot; empty for none
    bool promptOverwrite = false;
    // A save dialog asks before a name of a file that is not there is taken
    // (it will be created); いいえ goes back to the dialog.
    bool promptCreate = false;
};

class ModalHook {
public:
    virtual ~ModalHook() = default;
    // A message box; returns the button pressed (IDOK).
    virtual int MessageBox(const std::string& text, unsigned style) = 0;
    // A file dialog; true with the chosen full path, false for Cancel.
    virtual bool FileDialog(const FileDialogRequest& request, std::string& chosen) = 0;
    // A pop-up menu of menu `menuId`'s first pop-up at a screen point;
    // returns the chosen command, 0 for none.
    virtual int PopupMenu(int menuId, const QPoint& screenPos) = 0;
    // The help file opened at `context`; false lets the real help window
    // open.
    virtual bool Help(unsigned context) = 0;
    // A modal dialog, its window made, initialised and shown: drive it and
    // end it with EndDialog.
    virtual void Modal(Dialog& dialog) = 0;
};

// Installs the hook (null: the real boxes) and returns the previous one.
ModalHook* InstallModalHook(ModalHook* hook);
ModalHook* CurrentModalHook();

// The message box: the application's name as caption, the exclamation icon
// for styles 0 and 0x30, an OK button; returns IDOK. Style 0x24 (MB_YESNO |
// MB_ICONQUESTION) asks with the buttons はい and いいえ (Escape is いいえ) and
// returns IDYES or IDNO.
int MessageBox(const std::string& text, unsigned style);
// The box that MessageBox runs, made but not shown.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, unsigned style);

// A file-open or save dialog over `owner`. True with the full path chosen.
// The filter's "|"-separated pairs are the file types; a typed name without
// extension gets the default extension. Without an initial name or folder it
// starts in the folder of the newest recent file.
bool RunFileDialog(const FileDialogRequest& request, QWidget* owner, std::string& chosen);
// The file dialog that RunFileDialog runs, made and set up but not shown.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request, QWidget* owner);

// The recent-file list's entries have the commands ID_FILE_MRU_FILE1 and on
// (templates.h), at most this many.
enum : int { kMaxRecentFiles = 16 };

// Shows the first pop-up of menu `menuId` at a screen point and returns the
// command chosen, 0 for none.
int TrackPopupMenu(int menuId, const QPoint& screenPos, QWidget* owner);
// Fills `menu` with the items of menu `menuId`'s first pop-up, as
// TrackPopupMenu shows them.
void FillPopupMenu(QMenu& menu, int menuId);

// File names are bytes of the file system's encoding; edit fields show them
// as text (UTF-8). The name of a text, and the text of a name.
std::string NameOfText(const std::string& text);
std::string TextOfName(const std::string& name);
// At most `maxBytes` bytes of a name, cut at a character boundary.
std::string CutName(const std::string& name, std::size_t maxBytes);
// The name of a file a file dialog shows as `path`.
std::string NameOfChosenFile(const QString& path);
// The name of a local file's URL, byte for byte.
std::string NameOfUrl(const QUrl& url);

// Parses a filter string "description|pattern|...||" into Qt's form
// ("description (pattern)" per type).
std::vector<std::string> FilterList(const std::string& filter);

}  // namespace velta::framework
