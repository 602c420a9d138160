// Support of the desktop tests: a toolkit application on the offscreen
// platform, and the hook that answers every modal box and records it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/dialog.h"
#include "framework/modal.h"

namespace velta::test {

class ModalRecorder : public framework::ModalHook {
public:
    ModalRecorder();
    ~ModalRecorder() override;

    struct Box {
        std::string text;
        unsigned style;
    };
    std::vector<Box> messages;
    std::vector<framework::FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;  // nullopt: Cancel
    std::vector<int> menus;
    std::deque<int> menuAnswers;                          // 0: nothing chosen
    std::vector<unsigned> helps;
    // Template ids of the modal dialogs in the order they ran.
    std::vector<int> modals;
    // Texts of the error dialogs that ran.
    std::vector<std::string> errors;
    // The next modal dialogs are handed to these, in order; one that finds
    // none is ended with IDCANCEL.
    std::deque<std::function<void(framework::Dialog&)>> onModal;

    std::vector<std::string> MessageTexts() const;

    int MessageBox(const std::string& text, unsigned style) override;
    bool FileDialog(const framework::FileDialogRequest& request, std::string& chosen) override;
    int PopupMenu(int menuId, const QPoint& screenPos) override;
    bool Help(unsigned context) override;
    // When set, help requests open the real help window.
    bool realHelp = false;
    void Modal(framework::Dialog& dialog) override;

private:
    framework::ModalHook* previous_;
};

// Clicks the control `id` of the dialog with the mouse.
void Click(framework::Dialog& dialog, int id);
// Replaces the text of an edit field as typing would.
void Type(framework::Dialog& dialog, int id, const std::string& text);
// Sends a key to the control `id` (0: the window).
void Key(framework::Dialog& dialog, int id, int key, int modifiers = 0);
// A right click on the dialog itself, near its top edge in the middle (over
// no control).
void RightClickOnDialog(framework::Dialog& dialog);

}  // namespace velta::test
