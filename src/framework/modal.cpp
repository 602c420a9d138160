#include "framework/modal.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "framework/dialog.h"
#include "framework/resources.h"
#include "framework/templates.h"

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

int MessageBox(const std::string& text, unsigned style) {
    if (g_hook) return g_hook->MessageBox(text, style);
    if ((style & 0x0F) == 0x04) {
        QMessageBox box(QMessageBox::Question, FromUtf8(AppName()), FromUtf8(text), QMessageBox::NoButton,
                        OwnerWindow());
        QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return box.clickedButton() == yes ? IDYES : IDNO;
    }
    // Styles 0 and 0x30 look the same: OK with the exclamation icon.
    QMessageBox box(QMessageBox::Warning, FromUtf8(AppName()), FromUtf8(text), QMessageBox::NoButton, OwnerWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return IDOK;
}

std::string NameOfText(const std::string& text) { return QFile::encodeName(FromUtf8(text)).toStdString(); }

std::string TextOfName(const std::string& name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size()))).toStdString();
}

std::string CutName(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    QString text = QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    while (!text.isEmpty() && QFile::encodeName(text).size() > static_cast<qsizetype>(maxBytes)) text.chop(1);
    return QFile::encodeName(text).toStdString();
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
        types.push_back(parts[i] + " (" + patterns + ")");
    }
    return types;
}

bool RunFileDialog(const FileDialogRequest& request, QWidget* owner, std::string& chosen) {
    if (g_hook) return g_hook->FileDialog(request, chosen);
    QFileDialog dialog(owner ? owner : OwnerWindow(), FromUtf8(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.promptOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const std::string& f : FilterList(request.filter)) filters << FromUtf8(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    if (!request.initialName.empty()) dialog.selectFile(QFile::decodeName(request.initialName.c_str()));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    chosen = QFile::encodeName(files.first()).toStdString();
    return true;
}

int TrackPopupMenu(int menuId, const QPoint& screenPos, QWidget* owner) {
    if (g_hook) return g_hook->PopupMenu(menuId, screenPos);
    const MenuTemplate* t = FindMenuTemplate(menuId);
    if (!t || t->popups.empty()) return 0;
    QMenu menu(owner);
    for (const MenuItem& item : t->popups.front().items) {
        if (item.command == 0 || !item.text) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.text));
        a->setData(item.command);
    }
    QAction* picked = menu.exec(screenPos);
    return picked ? picked->data().toInt() : 0;
}

}  // namespace velta::framework
