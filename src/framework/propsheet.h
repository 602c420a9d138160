// The property sheet and its pages.
//
// A sheet shows one tab per page, the page area and the buttons OK,
// "ｷｬﾝｾﾙ", "適用(&A)" and "ﾍﾙﾌﾟ(&H)". 適用 is enabled once the user changes a
// control of a page; it takes the values as OK does (the active page must
// accept being left) without closing the sheet, and tells OnApply. A page is a Dialog whose window is a child of the sheet's page
// area, made on the page's first visit in each showing of the sheet (so it
// starts from its fields) and destroyed with the sheet's window. The page
// being left must accept it (OnKillActive) before another tab or OK takes
// effect; Cancel and the close box close without asking it. The sheet opens
// on the page that was active when it was last closed.
#pragma once

#include <string>
#include <vector>

#include "framework/dialog.h"

class QStackedWidget;
class QTabBar;

namespace velta::framework {

class PropertyPage : public Dialog {
public:
    // `captionId` names the tab's string; 0 takes the template's caption.
    PropertyPage(int templateId, unsigned captionId = 0);

    std::string Caption() const;
    unsigned HelpContext() const override { return static_cast<unsigned>(TemplateId()); }

    // The page becomes the active one.
    virtual bool OnSetActive() { return true; }
    // The page is about to be left (another tab, or OK): false keeps it.
    // By default the storing data exchange.
    virtual bool OnKillActive() { return UpdateData(true); }

private:
    unsigned captionId_;
};

enum : int { ID_APPLY_NOW = 0x3021 };

class PropertySheet : public Dialog {
public:
    PropertySheet(unsigned captionId, int firstPage = 0);

    void AddPage(PropertyPage* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* Page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    // The active page's index (while shown: the tab on top).
    int ActiveIndex() const { return active_; }
    // Makes another page active as a click on its tab would: the active page
    // must accept being left first. False when it refused.
    bool SetActivePage(int index);

    void BuildContents(QWidget* window) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;
    // The pages' values were taken by 適用.
    virtual void OnApply() {}

private:
    void ShowPage(int index);
    void TabChanged(int index);
    void Apply();
    // A change of a control of `page` by the user enables 適用.
    void WatchChanges(PropertyPage& page);

    unsigned captionId_;
    std::vector<PropertyPage*> pages_;
    std::vector<QWidget*> areas_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    int active_ = 0;
};

}  // namespace velta::framework
