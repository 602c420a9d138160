// velta-screenshots: renders every dialog of the desktop program to PNG, as
// the program shows them, for the README and for looking at them.
//
//   velta-screenshots DIR
//
// Runs on any platform plugin (offscreen by default). Each modal dialog is
// made and initialised by the program's own classes, then grabbed and closed
// by the modal hook; the progress window is grabbed while it is open.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>

#include "framework/app.h"
#include "framework/modal.h"
#include "report/strings.h"
#include "tools/registry.h"
#include "ui/main_dlg.h"
#include "ui/key_preview.h"
#include "ui/progress_dlg.h"

namespace {

using namespace velta;

QString g_dir;
int g_count = 0;

void Save(QWidget* w, const QString& name) {
    w->show();
    QApplication::processEvents();
    const QString path = g_dir + "/" + name + ".png";
    if (!w->grab().save(path)) std::fprintf(stderr, "velta-screenshots: cannot write %s\n", qPrintable(path));
    ++g_count;
}

void WriteSample(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "velta-screenshots: cannot write %s\n", qPrintable(path));
}

// The sort page's preview of `input` in `codePage`, its key at `column`.
void SavePreview(ui::CMainDlg& main, const QString& input, unsigned codePage, const char* column, const QString& name) {
    const platform::CodePageChoice chosen = main.codePageChoice;
    main.codePageChoice = {false, codePage};
    main.SetItemText(IDC_INPUT, input.toStdString());
    ui::CSortPage& page = main.Sheet().sortPage;
    page.SetItemText(IDC_SORT_COLUMN, column);
    page.SendCommand(IDC_SORT_PREVIEW);
    if (ui::SortPreviewWindow* preview = page.PreviewWindow()) {
        Save(preview, name);
        preview->close();
    }
    main.codePageChoice = chosen;
    main.SetItemText(IDC_INPUT, "");
    page.SetItemText(IDC_SORT_COLUMN, "1");
}

class Grabber : public framework::ModalHook {
public:
    std::function<void(framework::Dialog&)> onModal;
    int MessageBox(const std::string&, unsigned) override { return framework::IDOK; }
    bool FileDialog(const framework::FileDialogRequest&, std::string&) override { return false; }
    int PopupMenu(int, const QPoint&) override { return 0; }
    bool Help(unsigned) override { return true; }
    void Modal(framework::Dialog& d) override {
        if (onModal) onModal(d);
        d.EndDialog(framework::IDCANCEL);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    framework::SetUpToolkit();
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_dir);
    Grabber grabber;
    framework::InstallModalHook(&grabber);

    ui::CMainDlg main;
    // The main dialog's initialisation opens the sheet first: one picture of
    // each page then; the other dialogs once the main dialog runs.
    bool mainShown = false;
    grabber.onModal = [&](framework::Dialog& d) {
        switch (d.TemplateId()) {
        case 0: {
            ui::CPropDlg& sheet = main.Sheet();
            // "sheet-131-sort": the page's template and its tool's name.
            int page = 0;
            for (const tools::ToolInfo& info : pipeline::kToolRegistry) {
                if (!info.offered || page >= sheet.PageCount()) continue;
                sheet.SetActivePage(page);
                const std::string name =
                    "sheet-" + std::to_string(sheet.Page(page)->TemplateId()) + "-" + info.commandName;
                Save(sheet.Window(), QString::fromStdString(name));
                ++page;
            }
            sheet.SetActivePage(0);
            // The preview of an address list: in Shift-JIS with the key at
            // the second field, and in UTF-8 with the key inside the first
            // kanji of each line, tabs, a control character and a stray byte.
            QTemporaryDir samples;
            const QString sjis = samples.filePath("住所録-sjis.txt");
            WriteSample(sjis, QByteArray("8 \x91\xE5\x8D\xE3\x95\x7B \x91\xE5\x8D\xE3\x8E\x73\n"
                                         "3 \x93\x8C\x8B\x9E\x93\x73 \x90\xE7\x91\xE3\x93\x63\x8B\xE6\n"
                                         "1 \x8B\x9E\x93\x73\x95\x7B \x8B\x9E\x93\x73\x8E\x73\n"
                                         "TOKYO \x89\x70\x8E\x9A\n"
                                         "9 \x96\x6B\x8A\x43\x93\xB9 \x8E\x44\x96\x79\x8E\x73\n"));
            SavePreview(main, sjis, 932, "9", "preview-131-sjis");
            const QString utf8 = samples.filePath("住所録-utf8.txt");
            WriteSample(utf8, QByteArray("8 大阪府 大阪市\n3 東京都\t千代田区\n1 京都府 京都市\r\n"
                                         "TOKYO 英字\x01\n9 北海道 \xFF札幌市\n2 東京"));
            SavePreview(main, utf8, platform::CodePage::kUtf8, "4", "preview-131-utf8");
            // An input it cannot show: a folder, with the cause.
            SavePreview(main, samples.path(), platform::CodePage::kUtf8, "4", "preview-131-unreadable");
            break;
        }
        case IDD_MAIN: {
            if (mainShown) break;
            mainShown = true;
            main.SetItemText(IDC_INPUT, "/home/user/data/memo.txt");
            main.SetItemText(IDC_OUTPUT, "/home/user/data/memo.OUT");
            // As after a run with grep: its result line, the output there.
            main.ShowResult(report::FormatMessage(report::IDS_RESULT_DONE, report::GroupedNumber(12345),
                                                  report::GroupedNumber(1234)) +
                                report::FormatMessage(report::IDS_RESULT_MATCHED, report::GroupedNumber(1234)) +
                                report::FormatMessage(report::IDS_RESULT_DETAILS, "Shift-JIS", "0.8"),
                            "/home/user/data/memo.OUT");
            main.EnableItem(IDC_OPEN_OUTPUT, true);
            main.EnableItem(IDC_OPEN_FOLDER, true);
            Save(main.Window(), "main-102");
            main.SendCommand(IDC_ABOUT);
            // The order dialog of a run with sort and grep on.
            main.Sheet().grepPage.enabled = 1;
            main.OrderDialog().Run(main.Sheet().BuildToolTable(), nullptr);
            ui::CErrorDlg error;
            error.ShowText(report::FormatMessage(report::IDS_FILE_WRITE_FAILED, "/home/user/data/VLT1A2B.TMP",
                                                 report::LoadString(report::IDS_CAUSE_NO_ROOM)));
            ui::CProgressDlg progress;
            progress.Open(&main);
            progress.SetTitle(report::IDS_WRITING);
            progress.SetUnit(report::CountUnit::Lines);
            progress.SetTotal(25000);
            progress.SetCurrent(12000);
            Save(progress.Window(), "progress-601");
            // A phase that counts bytes, and one without counters.
            progress.Reset();
            progress.SetTitle(report::IDS_GREPPING);
            progress.SetUnit(report::CountUnit::Bytes);
            progress.SetTotal(2617500000u);
            progress.SetCurrent(1623167000u);
            Save(progress.Window(), "progress-601-bytes");
            progress.Reset();
            progress.SetTitle(report::IDS_SORTING2);
            Save(progress.Window(), "progress-601-sorting");
            progress.Close();
            break;
        }
        case IDD_ABOUTBOX:
            Save(d.Window(), "about-100");
            break;
        case IDD_TOOL_ORDER:
            Save(d.Window(), "order-700");
            break;
        case IDD_ERROR:
            Save(d.Window(), "error-133");
            break;
        default:
            break;
        }
    };
    main.DoModal();
    std::printf("velta-screenshots: %d pictures in %s\n", g_count, qPrintable(g_dir));
    return g_count > 0 ? 0 : 1;
}
