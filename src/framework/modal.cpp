#include "framework/modal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/resources.h"
#include "framework/templates.h"
#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::framework {

namespace {
ModalHook* g_hook = nullptr;

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QWidget* OwnerWindow() {
    if (Dialog* d = Dialog::Active()) return d->Window();
    return QApplication::activeWindow();
}
}  // namespace

ModalHook* InstallModalHook(ModalHook* hook) {
    ModalHook* previous = g_hook;
    g_hook = hook;
    return previous;
}

ModalHook* CurrentModalHook() { return g_hook; }

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, unsigned) {
    // Styles 0 and 0x30 look the same: OK with the exclamation icon.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, FromUtf8(AppName()), BreakableText(FromUtf8(text)),
                                             QMessageBox::NoButton, OwnerWindow());
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

int MessageBox(const std::string& text, unsigned style) {
    if (g_hook) return g_hook->MessageBox(text, style);
    if ((style & 0x0F) == 0x04) {
        QMessageBox box(QMessageBox::Question, FromUtf8(AppName()), BreakableText(FromUtf8(text)),
                        QMessageBox::NoButton, OwnerWindow());
        QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return box.clickedButton() == yes ? IDYES : IDNO;
    }
    MakeMessageBox(text, style)->exec();
    return IDOK;
}

std::string NameOfText(const std::string& text) { return QFile::encodeName(FromUtf8(text)).toStdString(); }

std::string TextOfName(const std::string& name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size()))).toStdString();
}

std::string CutName(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    // A UTF-8 character that would not fit whole is left out whole; bytes
    // that are no UTF-8 sequence are cut where the limit falls.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    std::size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && (byte(lead) & 0xC0) == 0x80) --lead;
    const std::size_t cut = lead < maxBytes && byte(lead) >= 0xC0 ? lead : maxBytes;
    return name.substr(0, cut);
}

std::string NameOfChosenFile(const QString& path) {
    // The toolkit lists a directory's names as text, and a name that is not
    // valid in the file system's encoding comes back changed; each part of
    // the path that does not exist as given is looked up in its directory
    // among the names that show as that text.
    std::string name;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) name += '/';
        const std::string given = QFile::encodeName(parts[i]).toStdString();
        struct stat st;
        if (given.empty() || ::lstat((name + given).c_str(), &st) == 0) {
            name += given;
            continue;
        }
        std::string found;
        int matches = 0;
        if (DIR* dir = ::opendir(name.empty() ? "." : name.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (QFile::decodeName(e->d_name) == parts[i]) {
                    found = e->d_name;
                    ++matches;
                }
            ::closedir(dir);
        }
        name += matches == 1 ? found : given;
    }
    return name;
}

std::string NameOfUrl(const QUrl& url) {
    // The path's percent-encoded bytes are the name's bytes, UTF-8 or not.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::vector<std::string> FilterList(const std::string& filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> types;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        // The file dialog takes the patterns from the parentheses that end
        // the label (and matches them ignoring case): a description that
        // already ends with them is the whole label.
        const QString description = FromUtf8(parts[i]);
        if (description.endsWith(QLatin1Char(')')) &&
            description.endsWith(QLatin1Char('(') + FromUtf8(patterns) + QLatin1Char(')'), Qt::CaseInsensitive))
            types.push_back(parts[i]);
        else
            types.push_back(parts[i] + " (" + patterns + ")");
    }
    return types;
}

namespace {

// The folder of the newest recent file; empty when the list is empty.
std::string RecentFolder() {
    const Application* app = Application::Instance();
    if (!app || app->RecentFiles().empty()) return {};
    return platform::FolderOf(app->RecentFiles().front());
}

// A name as a menu shows it: one of more than kMenuNameLength characters
// with its middle left out ("..."), so that the menu stays on the screen
// and the file's own name shows; '&' doubled, so that it marks no mnemonic.
constexpr qsizetype kMenuNameLength = 60;

QString MenuText(const std::string& name) {
    QString text = QString::fromStdString(TextOfName(name));
    if (text.size() > kMenuNameLength) {
        qsizetype head = kMenuNameLength / 3, tail = kMenuNameLength - head - 3;
        // Never between the two halves of a character outside the BMP.
        if (text[head].isLowSurrogate()) --head;
        if (text[text.size() - tail].isLowSurrogate()) --tail;
        text = text.left(head) + QStringLiteral("...") + text.right(tail);
    }
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The detail view's size, type and date columns fit what they show, the name
// takes the rest; the dialog grows (within the screen) to hold them all once
// a directory is listed.
void FitDetailColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view, header] {
        header->resizeSections(QHeaderView::ResizeToContents);
        int need = view->fontMetrics().averageCharWidth() * 30;
        for (int i = 1; i < header->count(); ++i)
            if (!header->isSectionHidden(i)) need += header->sectionSize(i);
        const int missing = need - view->viewport()->width();
        if (missing <= 0) return;
        int width = dialog.width() + missing;
        if (QScreen* screen = dialog.screen()) width = std::min(width, screen->availableGeometry().width());
        dialog.resize(std::max(width, dialog.width()), dialog.height());
    });
}

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request, QWidget* owner) {
    auto dialog = std::make_unique<QFileDialog>(owner ? owner : OwnerWindow(), FromUtf8(request.title));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.promptOverwrite) dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const std::string& f : FilterList(request.filter)) filters << FromUtf8(f);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (!request.defaultExtension.empty()) dialog->setDefaultSuffix(FromUtf8(request.defaultExtension));
    if (!request.initialName.empty())
        dialog->selectFile(QFile::decodeName(request.initialName.c_str()));
    else if (!request.initialDirectory.empty())
        dialog->setDirectory(QFile::decodeName(request.initialDirectory.c_str()));
    dialog->setWindowModality(Qt::ApplicationModal);
    FitDetailColumns(*dialog);
    return dialog;
}

bool RunFileDialog(const FileDialogRequest& given, QWidget* owner, std::string& chosen) {
    FileDialogRequest request = given;
    if (request.initialName.empty() && request.initialDirectory.empty()) request.initialDirectory = RecentFolder();
    // A name of a file that is not there is taken once the user agrees to
    // create it.
    const auto agreed = [&request](const std::string& name) {
        if (!request.save || !request.promptCreate || platform::Exists(name)) return true;
        return MessageBox(report::FormatMessage(report::IDS_CREATE_QUESTION, report::DisplayName(name)),
                          report::MB_YESNO | report::MB_ICONQUESTION) == IDYES;
    };
    if (g_hook) {
        while (g_hook->FileDialog(request, chosen))
            if (agreed(chosen)) return true;
        return false;
    }
    std::unique_ptr<QFileDialog> made = MakeFileDialog(request, owner);
    QFileDialog& dialog = *made;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return false;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return false;
        chosen = NameOfChosenFile(files.first());
        if (agreed(chosen)) return true;
    }
}

void FillPopupMenu(QMenu& menu, int menuId) {
    const MenuTemplate* t = FindMenuTemplate(menuId);
    if (!t || t->popups.empty()) return;
    for (const MenuItem& item : t->popups.front().items) {
        if (item.command == 0 || !item.text) {
            menu.addSeparator();
            continue;
        }
        if (item.command == ID_FILE_MRU_FILE1) {
            QMenu* recent = menu.addMenu(QString::fromUtf8(item.text));
            const Application* app = Application::Instance();
            const std::vector<std::string> none;
            const std::vector<std::string>& names = app ? app->RecentFiles() : none;
            for (std::size_t i = 0; i < names.size() && i < kMaxRecentFiles; ++i) {
                QAction* a = recent->addAction(QStringLiteral("&%1 ").arg(static_cast<int>(i) + 1) + MenuText(names[i]));
                a->setData(ID_FILE_MRU_FILE1 + static_cast<int>(i));
            }
            recent->menuAction()->setEnabled(!names.empty());
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.text));
        a->setData(item.command);
    }
}

int TrackPopupMenu(int menuId, const QPoint& screenPos, QWidget* owner) {
    if (g_hook) return g_hook->PopupMenu(menuId, screenPos);
    QMenu menu(owner);
    FillPopupMenu(menu, menuId);
    if (menu.isEmpty()) return 0;
    QAction* picked = menu.exec(screenPos);
    return picked ? picked->data().toInt() : 0;
}

}  // namespace velta::framework
