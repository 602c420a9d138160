// What the desktop program keeps between starts: the profile read and
// written (whatever state it is in), the tools' settings in it, the
// recent-file list and its menu, the folders the file dialogs start in, and
// the names given on the command line.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <QAccessible>
#include <QSettings>

#include "framework/app.h"
#include "framework/modal.h"
#include "framework/profile.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "support/tool_settings.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui/start_args.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;
using framework::ID_FILE_MRU_FILE1;
using namespace ui;

// XDG_CONFIG_HOME pointed at a fresh directory for the life of the object.
class ConfigHome {
public:
    // The variable must point into the temporary directory before an application object loads its
    // profile, so tests create this object first. dir_ is declared ahead of old_ and so is
    // destroyed after the destructor's body has put the old value back: the variable does not name
    // a removed directory in between.
    ConfigHome() : old_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.path()));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }
    std::string Profile() const { return dir_ / "velta/velta.conf"; }
    // Writes the bytes as they are, so a test can plant content that the program would not write
    // itself. The result of mkdir goes unchecked because the directory may be there already; if it
    // is missing, the write that follows shows it.
    void WriteProfile(const std::string& bytes) const {
        ::mkdir((dir_ / "velta").c_str(), 0700);
        WriteFile(Profile(), bytes);
    }
    void MakeDirectoryInItsPlace() const {
        ::mkdir((dir_ / "velta").c_str(), 0700);
        ::mkdir(Profile().c_str(), 0700);
    }
    // The link's target is relative and is its own name, so resolving it leads back to the link
    // until the system gives up with ELOOP. Opening the profile then fails for root as well,
    // unlike a file of mode 0.
    void MakeLinkLoopInItsPlace() const {
        ::mkdir((dir_ / "velta").c_str(), 0700);
        EXPECT_EQ(::symlink("velta.conf", Profile().c_str()), 0);
    }
    // The type of what is at the profile's path (S_IFREG, ...), 0 for nothing.
    unsigned Kind() const {
        // lstat looks at the name itself: a link counts as S_IFLNK even when it loops or leads to
        // a regular file. With stat the loop would look like nothing at all, and a link replaced
        // by a plain file would go unnoticed.
        struct stat st {};
        return ::lstat(Profile().c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    }

private:
    TempDir dir_;
    QByteArray old_;
};

// An application without windows: the tests call its profile and recent-file methods directly, and
// InitInstance has nothing to start.
class TestApp : public framework::Application {
public:
    bool InitInstance() override { return false; }
};

// Every setting of the three tools.
auto Fields(const CPropDlg& s) { return test::SettingTexts(s.TakeSnapshot()); }

// Each row goes through the same round: make the file, load it, compare the settings with a fresh
// sheet changed by the row's expect, save, then load once more with a second application. The
// second load shows that what was saved means the same as what was first read, whatever form the
// file had before.
TEST(Profile, EveryStateOfTheFileIsReadAndWrittenBackSafely) {
    std::string garbage;
    // 37 is odd, so its multiples modulo 256 run through every byte value before they repeat: 0,
    // 37, 74 and so on, with 7 * 37 = 259 giving 3. 600 steps are two full rounds and 88 bytes
    // more, so NUL, line ends, brackets and bytes that are not UTF-8 are all in it.
    for (int i = 0; i < 600; ++i) garbage += static_cast<char>((i * 37) % 256);
    // File1 and File3 are the same name and File4 is empty, so four entries give a list of two.
    // %FF%FE are bytes that are no valid UTF-8 and must come back as those bytes, while the
    // escapes in Pattern are the UTF-8 of the text expected below.
    const std::string valid =
        "[Profile]\nVersion=1\n"
        "[Sort]\nEnabled=1\nDescending=1\nKeyColumn=9\nUnique=1\n"
        "[Grep]\nEnabled=1\nIgnoreCase=0\nPattern=%E6%9D%B1%E4%BA%AC\n"
        "[Recent%20File%20List]\nFile1=/data/%FF%FE.txt\nFile2=/data/b%20c.txt\nFile3=/data/%FF%FE.txt\nFile4=\n";
    const struct Case {
        const char* name;
        std::function<void(const ConfigHome&)> make;
        int version;
        std::vector<std::string> recent;
        std::function<void(CPropDlg&)> expect;  // the changes from the initial settings
        // What SaveStdProfileSettings must return. Where it is false the second load is left out,
        // and what stands at the profile's name must still be of the same kind.
        bool written;
        // Keys as "Section/Key" with their values, which this program does not use but must carry
        // through a load and a save.
        std::vector<std::pair<std::string, std::string>> keptKeys;
    } cases[] = {
        {"absent", [](const ConfigHome&) {}, 0, {}, [](CPropDlg&) {}, true, {}},
        {"valid", [&](const ConfigHome& h) { h.WriteProfile(valid); }, 1,
         {"/data/\xff\xfe.txt", "/data/b c.txt"},
         [](CPropDlg& s) {
             s.sortPage.descending = 1;
             s.sortPage.keyColumn = 9;
             s.sortPage.unique = 1;
             s.grepPage.enabled = 1;
             s.grepPage.ignoreCase = 0;
             s.grepPage.pattern = "東京";
         },
         true, {}},
        {"corrupt", [&](const ConfigHome& h) { h.WriteProfile(garbage + "\n[Sort\nKeyColumn=abc\n"); }, 0, {},
         [](CPropDlg&) {}, true, {}},
        {"unreadable: a directory in its place",
         [](const ConfigHome& h) { h.MakeDirectoryInItsPlace(); },
         0, {}, [](CPropDlg&) {}, false, {}},
        {"unreadable: a link that loops", [](const ConfigHome& h) { h.MakeLinkLoopInItsPlace(); }, 0, {},
         [](CPropDlg&) {}, false, {}},
        {"values out of range",
         [](const ConfigHome& h) {
             // No setting may change here: 5 and -1 are no switch values, column 0 lies below the
             // first column, x is no number, and the file name of 301 bytes and the pattern of 256
             // are too long. The good Enabled=1 lines beside the overlong values have no effect
             // either. %zz is no valid escape, so the recent list stays empty, yet Version=1 is
             // still read.
             h.WriteProfile("[Profile]\nVersion=1\n[Sort]\nEnabled=5\nDescending=-1\nKeyColumn=0\nUnique=x\n"
                            "[Merge]\nEnabled=1\nFile=/" + std::string(300, 'm') + "\n[Grep]\nEnabled=1\nPattern=" +
                            std::string(256, 'p') + "\n[Recent%20File%20List]\nFile1=%zz\nFile2=\n");
         },
         1, {}, [](CPropDlg&) {}, true, {}},
        {"an older version's keys: no version, names as text",
         [](const ConfigHome& h) {
             // The name stands as plain UTF-8 without percent escapes and must still be
             // understood. The missing version reads as 0, the same as for an absent file.
             h.WriteProfile("[Recent%20File%20List]\nFile1=/data/メモ.txt\nFile2=\nFile3=\nFile4=\n");
         },
         0, {"/data/メモ.txt"}, [](CPropDlg&) {}, true, {}},
        {"a later version's unknown keys",
         [](const ConfigHome& h) {
             // A higher version does not make the file unreadable: the known KeyColumn is used and
             // the rest is kept. After the save the version is this program's own, no longer 7, as
             // the second load checks.
             h.WriteProfile("[Profile]\nVersion=7\nTheme=dark\n[Sort]\nKeyColumn=5\nColour=blue\n[Future]\nKey=x\n");
         },
         7, {}, [](CPropDlg& s) { s.sortPage.keyColumn = 5; }, true,
         {{"Profile/Theme", "dark"}, {"Sort/Colour", "blue"}, {"Future/Key", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        c.make(home);
        // Taken before the program touches the name, since it is compared again after the save.
        const unsigned kind = home.Kind();
        CPropDlg expected;
        c.expect(expected);
        {
            // The block ends the first application before the second one loads, so the two share
            // nothing but the file.
            TestApp app;
            app.LoadStdProfileSettings(4);
            EXPECT_EQ(app.ProfileVersion(), c.version);
            EXPECT_EQ(app.RecentFiles(), c.recent);
            CPropDlg sheet;
            sheet.LoadProfileSettings(app.ProfileValues());
            EXPECT_EQ(Fields(sheet), Fields(expected));
            // This hands the sheet's settings to the application's own values; the file changes
            // with the save in the next step. The keys the sheet does not know stay in those
            // values, which is how the unknown ones reach the file.
            app.WriteProfileValues(sheet.ProfileSettings());
            EXPECT_EQ(app.SaveStdProfileSettings(), c.written);
        }
        if (!c.written) {
            EXPECT_EQ(home.Kind(), kind) << "left alone";
            continue;
        }
        // A regular file is expected for the absent row too, where the save has to create the
        // directory and the file.
        EXPECT_EQ(home.Kind(), static_cast<unsigned>(S_IFREG));
        // Read again: the same, in this program's form.
        TestApp again;
        again.LoadStdProfileSettings(4);
        EXPECT_EQ(again.ProfileVersion(), framework::Application::kProfileVersion);
        EXPECT_EQ(again.RecentFiles(), c.recent);
        CPropDlg sheet;
        sheet.LoadProfileSettings(again.ProfileValues());
        EXPECT_EQ(Fields(sheet), Fields(expected));
        for (const auto& [key, value] : c.keptKeys) {
            SCOPED_TRACE(key);
            auto it = again.ProfileValues().find(key);
            ASSERT_NE(it, again.ProfileValues().end());
            EXPECT_EQ(it->second, value);
        }
    }
}

// A load that failed must also block the save that comes later. The added recent file gives the
// program something to write, and losing it is better than replacing a profile whose content it
// could not see. The mode is set back to 0600 before the end because the test itself has to read
// the file.
TEST(Profile, UnreadableFileIsNotWrittenOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ConfigHome home;
    home.WriteProfile("[Sort]\nKeyColumn=7\n");
    ASSERT_EQ(::chmod(home.Profile().c_str(), 0), 0);
    TestApp app;
    app.LoadStdProfileSettings(4);
    EXPECT_TRUE(app.ProfileValues().empty());
    app.AddToRecentFileList("/data/a.txt");
    EXPECT_FALSE(app.SaveStdProfileSettings());
    ::chmod(home.Profile().c_str(), 0600);
    EXPECT_EQ(ReadFile(home.Profile()), "[Sort]\nKeyColumn=7\n");
}

// The code page the user picks is written to the profile at once, beside
// its other keys, but never over a profile that cannot be read.
TEST(Profile, TheCodePageChoiceIsNeverWrittenOverAnUnreadableProfile) {
    const std::string valid = "[Sort]\nKeyColumn=7\n";
    struct Case {
        const char* name;
        std::function<void(const ConfigHome&)> make;
        bool written;
        bool notForRoot;  // root reads every file
    };
    const Case cases[] = {
        {"readable: its keys kept", [&](const ConfigHome& h) { h.WriteProfile(valid); }, true, false},
        {"unreadable: a directory in its place", [](const ConfigHome& h) { h.MakeDirectoryInItsPlace(); }, false,
         false},
        {"unreadable: a link that loops", [](const ConfigHome& h) { h.MakeLinkLoopInItsPlace(); }, false, false},
        {"unreadable: a file this user may not read",
         [&](const ConfigHome& h) {
             h.WriteProfile(valid);
             ::chmod(h.Profile().c_str(), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips this row alone: GTEST_SKIP would end the test and lose the rows after it, which
        // hold for root as well.
        if (c.notForRoot && ::geteuid() == 0) continue;
        ConfigHome home;
        c.make(home);
        const unsigned kind = home.Kind();
        {
            ModalRecorder hook;
            CMainDlg main;
            // DoModal brings up the settings sheet ahead of the main dialog, and each modal dialog
            // takes the next handler in line. This one stands for the sheet and does nothing, so
            // that the second runs in the main dialog.
            hook.onModal.push_back([](Dialog&) {});
            hook.onModal.push_back([&](Dialog& d) {
                QComboBox* box = main.ItemAs<QComboBox>(IDC_CODE_PAGE);
                ASSERT_NE(box, nullptr);
                box->setFocus();
                // One step down from the first entry picks 932. No TestApp exists yet and the
                // dialog is cancelled right after, so the key found in the file later was written
                // by the choice itself and not by an orderly end of the program.
                QTest::keyClick(box, Qt::Key_Down);
                EXPECT_EQ(main.codePageChoice, (platform::CodePageChoice{false, 932}));
                d.EndDialog(IDCANCEL);
            });
            main.DoModal();
        }
        EXPECT_EQ(home.Kind(), kind) << "left alone";
        if (!c.written) {
            // Bytes can be compared for a regular file alone; for the directory and the loop the
            // unchanged kind is the check. The mode has to be opened again first, as the row had
            // set it to 0.
            if (kind == static_cast<unsigned>(S_IFREG)) {
                ::chmod(home.Profile().c_str(), 0600);
                EXPECT_EQ(ReadFile(home.Profile()), valid);
            }
            continue;
        }
        TestApp app;
        app.LoadStdProfileSettings(4);
        // The whole map is compared, so the choice adds its one key and nothing else, not even a
        // version.
        const std::map<std::string, std::string> expected = {{"CodePage/Choice", "932"}, {"Sort/KeyColumn", "7"}};
        EXPECT_EQ(app.ProfileValues(), expected);
    }
}

TEST(RecentFiles, FourNewestFirstEachOnceAnyBytes) {
    ConfigHome home;
    // A control byte, a byte that is not UTF-8, and the characters that mean something in the
    // profile's form: the escape sign, the comment and list separators, the equals sign, the quote
    // and the brackets. Written without escapes, such a name would be cut or read as something
    // else.
    const std::string odd = "/data/\x01\xff%;,=\"[x].txt";
    {
        TestApp app;
        app.LoadStdProfileSettings(4);
        // Adding 1, 2, 1 leaves 1, 2, as a repeated name moves to the front instead of standing
        // twice. The empty name is ignored, then 3 and 4 go in front, which gives 4, 3, 1, 2. The
        // odd name added next makes five, and 2 drops off the end.
        for (const char* name : {"/d/1", "/d/2", "/d/1", "", "/d/3", "/d/4"}) app.AddToRecentFileList(name);
        EXPECT_EQ(app.RecentFiles(), (std::vector<std::string>{"/d/4", "/d/3", "/d/1", "/d/2"}));
        app.AddToRecentFileList(odd);
        EXPECT_EQ(app.RecentFiles(), (std::vector<std::string>{odd, "/d/4", "/d/3", "/d/1"}));
        ASSERT_TRUE(app.SaveStdProfileSettings());
    }
    TestApp app;
    app.LoadStdProfileSettings(4);
    EXPECT_EQ(app.RecentFiles(), (std::vector<std::string>{odd, "/d/4", "/d/3", "/d/1"}));
}

// The main dialog with an application object and its own profile.
class RecentTest : public ::testing::Test {
protected:
    void SetUp() override { app.LoadStdProfileSettings(kRecentFiles); }
    // Queues an idle handler for the settings sheet and then `drive` for the main dialog, so
    // `drive` runs while the main dialog is open. It is held by copy in the handler, while what it
    // captures by reference has to outlive this call.
    int Show(const std::function<void()>& drive) {
        hook.onModal.push_back([](Dialog&) {});
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        return main.DoModal();
    }
    // A Run of `input` into `output` whose order dialog `order` answers.
    void Run(const std::string& input, const std::string& output,
             const std::function<void(CToolOrderDlg&)>& order) {
        Type(main, IDC_INPUT, input);
        Type(main, IDC_OUTPUT, output);
        // The order dialog opens inside the click on Run, which returns when the run is over, so
        // its handler has to be queued before the click. One left over from a refused run would be
        // taken by the next dialog, in a later step.
        hook.onModal.push_back([order, this](Dialog&) { order(main.OrderDialog()); });
        Click(main, IDC_RUN);
        // A run refused before the order dialog leaves its handler unused.
        if (!hook.onModal.empty()) hook.onModal.pop_back();
    }
    // Start and Cancel are static so that a row of the table below can hold them as plain function
    // pointers.
    static void Start(CToolOrderDlg& dlg) { Click(dlg, IDOK); }
    static void Cancel(CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); }

    // The order of these members matters. home comes first so that the variable is set before the
    // profile is loaded, reporter comes before installed, which keeps its address, and main comes
    // last so that the dialog is destroyed while the application, the hook and the reporter still
    // exist.
    ConfigHome home;
    TestApp app;
    ModalRecorder hook;
    DesktopReporter reporter;
    report::ScopedReporter installed{&reporter};
    TempDir dir;
    CMainDlg main;
};

TEST_F(RecentTest, InputsOfRunsThatWentAheadOnly) {
    std::vector<std::string> in;
    for (int i = 0; i < 6; ++i) {
        in.push_back(dir / ("in" + std::to_string(i) + ".txt"));
        WriteFile(in.back(), "b\na\n");
    }
    Show([&] {
        // The steps share one application, so each expected list builds on the rows above and they
        // cannot be reordered. in[1] is refused twice and cancelled once before it runs, and
        // enters the list with that run alone. At the fifth input the list is 3, 2, 0, 1 and full,
        // so 4 goes in front and 1, the oldest, falls out.
        const struct Step {
            const char* name;
            std::string input, output;
            void (*order)(CToolOrderDlg&);
            std::vector<std::string> recent;
        } steps[] = {
            {"went ahead", in[0], "", Start, {in[0]}},
            {"refused: no input", "", "", Start, {in[0]}},
            {"refused: missing input", dir / "none.txt", "", Start, {in[0]}},
            {"refused: output is the input", in[1], in[1], Start, {in[0]}},
            {"refused: output cannot be made", in[1], dir / "no/dir/out.txt", Start, {in[0]}},
            {"order dialog cancelled", in[1], "", Cancel, {in[0]}},
            {"second input", in[1], "", Start, {in[1], in[0]}},
            {"first again", in[0], "", Start, {in[0], in[1]}},
            {"third", in[2], "", Start, {in[2], in[0], in[1]}},
            {"fourth", in[3], "", Start, {in[3], in[2], in[0], in[1]}},
            {"fifth pushes the oldest out", in[4], "", Start, {in[4], in[3], in[2], in[0]}},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            hook.messages.clear();
            Run(s.input, s.output, s.order);
            EXPECT_EQ(app.RecentFiles(), s.recent);
        }
        // The output field was left empty, so the run made its output's name from the input's:
        // in4.txt gives in4.OUT beside it.
        EXPECT_TRUE(FileExists(dir / "in4.OUT"));
        EXPECT_NE(ReadFile(home.Profile()).find("in4.txt"), std::string::npos)
            << "the list is in the profile before the program ends";
    });
}

TEST_F(RecentTest, ContextMenuOffersTheListAndPutsTheChoiceIntoTheInputField) {
    {
        // The menu is filled first with an empty list: the submenu must be there but disabled, so
        // that it cannot open on nothing. The block drops this menu, and the one checked next is
        // filled afresh.
        QMenu menu;
        framework::FillPopupMenu(menu, IDM_MAIN);
        QMenu* recent = nullptr;
        for (QAction* a : menu.actions())
            if (a->menu() && a->text() == QStringLiteral("最近使ったファイル")) recent = a->menu();
        ASSERT_NE(recent, nullptr);
        EXPECT_FALSE(recent->menuAction()->isEnabled()) << "nothing to offer yet";
        EXPECT_TRUE(recent->actions().isEmpty());
    }
    // 241 characters: a slash, 200 d, a slash, 30 e and the nine of "/last.txt". It is added
    // first, so it is the oldest and ends up as the fourth entry.
    const std::string longName = "/" + std::string(200, 'd') + "/" + std::string(30, 'e') + "/last.txt";
    for (const std::string& name : {longName, std::string("/data/c.txt"), std::string("/data/b&b.txt"),
                                    std::string("/data/\xe3\x83\xa1.txt")})
        app.AddToRecentFileList(name);
    QMenu menu;
    framework::FillPopupMenu(menu, IDM_MAIN);
    std::vector<std::string> texts;
    std::vector<int> commands;
    for (QAction* a : menu.actions()) {
        if (!a->menu()) continue;
        EXPECT_TRUE(a->isEnabled());
        for (QAction* entry : a->menu()->actions()) {
            texts.push_back(entry->text().toStdString());
            commands.push_back(entry->data().toInt());
        }
    }
    // A long name keeps its start and its end, the file's own name whole.
    const std::string shortened = "/" + std::string(19, 'd') + "..." + std::string(28, 'e') + "/last.txt";
    // The shortened name has 60 characters: 20 from the start, three dots and 37 from the end,
    // which leaves 28 of the 30 e. The single & before the digit marks the entry's access key; an
    // & of the name itself is doubled, or the menu would take it for such a mark and not show it.
    EXPECT_EQ(texts, (std::vector<std::string>{"&1 /data/\xe3\x83\xa1.txt", "&2 /data/b&&b.txt", "&3 /data/c.txt",
                                               "&4 " + shortened}));
    // The command numbers follow on from ID_FILE_MRU_FILE1, so the distance from it is the
    // position in the recent list. The choice below relies on that.
    EXPECT_EQ(commands, (std::vector<int>{ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_FILE1 + 2,
                                          ID_FILE_MRU_FILE1 + 3}));

    Show([&] {
        Type(main, IDC_OUTPUT, "/data/keep.out");
        for (int i : {1, 2, 0}) {
            SCOPED_TRACE(i);
            // The popup menu runs inside the right click, so its answer must be waiting before the
            // click.
            hook.menuAnswers.push_back(ID_FILE_MRU_FILE1 + i);
            RightClickOnDialog(main);
            EXPECT_EQ(main.GetItemText(IDC_INPUT), framework::TextOfName(app.RecentFiles()[i]));
        }
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "/data/keep.out");
    });
}

TEST_F(RecentTest, FileDialogsStartInTheFolderOfTheNameElseOfTheNewestRecentFile) {
    Show([&] {
        // Nothing is in the field or the list yet, so this request names no folder. The next two
        // come after the two additions and both get the newer file's folder, for the input as for
        // the output. The last finds a name in the field, and the name takes precedence over the
        // list.
        Click(main, IDC_BROWSE_INPUT);
        app.AddToRecentFileList(dir / "older/a.txt");
        app.AddToRecentFileList(dir / "newer/b.txt");
        Click(main, IDC_BROWSE_INPUT);
        Click(main, IDC_BROWSE_OUTPUT);
        Type(main, IDC_INPUT, "/data/x/in.txt");
        Click(main, IDC_BROWSE_INPUT);
    });
    ASSERT_EQ(hook.fileRequests.size(), 4u);
    EXPECT_EQ(hook.fileRequests[0].initialDirectory, "") << "no name, no recent file";
    EXPECT_EQ(hook.fileRequests[1].initialDirectory, dir / "newer");
    EXPECT_EQ(hook.fileRequests[2].initialDirectory, dir / "newer");
    // The typed path is handed over whole as the name and the folder stays empty, so the folder
    // comes from the name and not from the recent list.
    EXPECT_EQ(hook.fileRequests[3].initialName, "/data/x/in.txt");
    EXPECT_EQ(hook.fileRequests[3].initialDirectory, "");

    // The toolkit's dialog opens there.
    ::mkdir((dir / "newer").c_str(), 0700);
    // Built from the recorded second request without being shown. The folder was made just before
    // because the toolkit's dialog opens in a folder that exists; the requests themselves were
    // recorded without it.
    std::unique_ptr<QFileDialog> shown = framework::MakeFileDialog(hook.fileRequests[1], nullptr);
    EXPECT_EQ(QDir(shown->directory()).absolutePath().toStdString(), dir / "newer");
}

TEST_F(RecentTest, CancelInTheSettingsSheetUndoesUniqToo) {
    // Starts from a known 0, so that the one click in the sheet turns the box on.
    main.Sheet().sortPage.unique = 0;
    Show([&] {
        hook.onModal.push_back([&](Dialog&) {
            Click(main.Sheet().sortPage, IDC_SORT_UNIQ);
            Click(main.Sheet().sortPage, IDC_SORT_DESCENDING);
            // Changing the page stores the first page's controls in its fields, which is why
            // unique reads 1 while the sheet is still open. Cancel therefore cannot just drop the
            // controls: it has to put the stored field back.
            ASSERT_TRUE(main.Sheet().SetActivePage(1));
            EXPECT_EQ(main.Sheet().sortPage.unique, 1);
            Click(main.Sheet(), IDCANCEL);
        });
        Click(main, IDC_SETTINGS);
        EXPECT_EQ(main.Sheet().sortPage.unique, 0);
        EXPECT_EQ(main.Sheet().sortPage.descending, 0);
        EXPECT_FALSE(FileExists(home.Profile())) << "a cancelled sheet writes nothing";
        // OK keeps it and writes the profile at once.
        hook.onModal.push_back([&](Dialog&) {
            ASSERT_TRUE(main.Sheet().SetActivePage(0)) << "it opens on the page it was closed on";
            Click(main.Sheet().sortPage, IDC_SORT_UNIQ);
            Click(main.Sheet(), IDOK);
        });
        Click(main, IDC_SETTINGS);
        EXPECT_EQ(main.Sheet().sortPage.unique, 1);
        ASSERT_TRUE(FileExists(home.Profile()));
        EXPECT_NE(ReadFile(home.Profile()).find("Unique=1"), std::string::npos);
    });
}

// Two starts of the program: the settings made in the first are shown by the
// sheet of the second and used by its run; the names given are in the fields.
TEST(Starts, SettingsKeptFromOneStartToTheNext) {
    ConfigHome home;
    TempDir dir;
    const std::string input = dir / "list.txt";
    // Column 9, counted from 1, is the 7 of each line, so the keys are 78b, 78a, 78c and 78a. In
    // descending order with the double line dropped, the lines beginning 3, 1, 2 remain. Sorting
    // whole lines in descending order would give 3, 2, 1, so the output shows that the column from
    // the first start was used.
    WriteFile(input, "1 12345678b\n2 12345678a\n3 12345678c\n2 12345678a\n");
    ModalRecorder hook;
    {
        CMainApp app;
        // The arguments must be set before InitInstance, which reads them and puts the names into
        // the fields.
        app.SetArguments({input});
        hook.onModal.push_back([&](Dialog&) {
            CPropDlg& sheet = app.MainDialog()->Sheet();
            Click(sheet.sortPage, IDC_SORT_DESCENDING);
            Click(sheet.sortPage, IDC_SORT_UNIQ);
            Type(sheet.sortPage, IDC_SORT_COLUMN, "9");
            Click(sheet, IDOK);
        });
        hook.onModal.push_back([&](Dialog&) {
            CMainDlg& main = *app.MainDialog();
            EXPECT_EQ(main.GetItemText(IDC_INPUT), input);
            EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "");
            // Changed after OK: kept by the end of the program.
            main.Sheet().grepPage.ignoreCase = 0;
            Click(main, IDCANCEL);
        });
        // InitInstance shows the sheet and the main dialog and returns when both are closed; false
        // means there is no message loop left to run. ExitInstance gives the exit status, and the
        // change made after OK has to be in the profile by then.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    const std::string output = dir / "sorted.txt";
    {
        CMainApp app;
        app.SetArguments({input, output});
        hook.onModal.push_back([&](Dialog&) {
            CPropDlg& sheet = app.MainDialog()->Sheet();
            EXPECT_TRUE(sheet.sortPage.IsChecked(IDC_SORT_DESCENDING));
            EXPECT_TRUE(sheet.sortPage.IsChecked(IDC_SORT_UNIQ));
            EXPECT_EQ(sheet.sortPage.GetItemText(IDC_SORT_COLUMN), "9");
            Click(sheet, IDOK);
        });
        hook.onModal.push_back([&](Dialog&) {
            CMainDlg& main = *app.MainDialog();
            EXPECT_EQ(main.GetItemText(IDC_INPUT), input);
            EXPECT_EQ(main.GetItemText(IDC_OUTPUT), output);
            EXPECT_EQ(main.Sheet().grepPage.ignoreCase, 0);
            // Put at the front so that the next dialog to open, the order dialog inside the click
            // on Run, takes it.
            hook.onModal.push_front([&](Dialog&) { Click(main.OrderDialog(), IDOK); });
            Click(main, IDC_RUN);
            Click(main, IDCANCEL);
        });
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
        // The first start was given the same input but closed without a run, so the single entry
        // comes from the run of this one.
        EXPECT_EQ(app.RecentFiles(), std::vector<std::string>{input});
    }
    EXPECT_EQ(ReadFile(output), "3 12345678c\n1 12345678b\n2 12345678a\n");
}

// Unblocks a reader that an open of the FIFO `path` holds up, once `limit`
// has passed without Release: a program that blocks there then fails the
// test instead of hanging it.
class FifoWatchdog {
public:
    FifoWatchdog(std::string path, std::chrono::seconds limit)
        : path_(std::move(path)), thread_([this, limit] {
              std::unique_lock<std::mutex> hold(lock_);
              // The condition is checked before the wait and at each wake-up, so a Release that
              // comes before the thread gets here is not missed and a chance wake-up does not end
              // the watch. True means released in time.
              if (wake_.wait_for(hold, limit, [this] { return released_; })) return;
              // Opening a FIFO for writing without blocking succeeds when a reader holds it or
              // waits in its own open, and fails at once when there is none. Success lets the
              // waiting open return, and the close then gives that reader the end of the file.
              const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                  fired_ = true;
                  ::close(fd);
              }
          }) {}
    // A thread that is still joinable when its object is destroyed ends the whole process, so a
    // test that leaves early through an ASSERT needs the join done here.
    ~FifoWatchdog() { Release(); }
    // Ends the watch; whether a reader had to be unblocked.
    bool Release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            released_ = true;
        }
        // The flag is set under the lock before the wake-up, so the thread cannot miss it. A
        // second call, as the destructor makes after the test's own, finds nothing to join and
        // gives the same answer. fired_ is read without the lock because the thread has ended by
        // then.
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::string path_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool released_ = false;
    bool fired_ = false;
    // Declared last because the thread starts as soon as this member is built and uses the lock,
    // the condition and both flags at once.
    std::thread thread_;
};

// What a person sees in a control: its value as accessibility tools read it.
std::string SeenValue(QWidget* control) {
    // A missing control, or one without an accessible interface, reads as an empty text, so the
    // comparison fails instead of the test crashing.
    QAccessibleInterface* seen = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    return seen ? seen->text(QAccessible::Value).toStdString() : std::string();
}

// The bytes of a link's target name, or "" for no link.
std::string LinkTarget(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink does not end the name with a NUL, so the length it returns is used. For something
    // that is no link it returns -1, which gives the empty text.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The desktop program started with each kind of thing at the profile's name:
// what is no regular profile is neither waited for, nor read, nor written,
// and the terminal says why; a profile, also through a link, is read once
// for the settings and the code page and written back at the end.
TEST(Profile, EachKindOfFileAtItsNameThroughTheProgram) {
    const std::string good = "[CodePage]\nChoice=932\n[Sort]\nKeyColumn=7\n";
    const std::string notProfile = "#!/bin/sh\necho this is no profile\n";
    // A profile's lines, padded past the most a profile may hold.
    std::string oversized = good;
    while (oversized.size() <= framework::kMaxProfileSize) oversized += "; " + std::string(1000, 'x') + "\n";
    enum class Made { Fifo, LinkToFifo, LinkToOther, Oversized, Directory, Good, LinkToGood };
    struct Case {
        const char* name;
        Made made;
        unsigned message;  // 0: none
        bool read;         // the settings come from it
        bool written;      // the program's keys are in it at the end
    };
    const Case cases[] = {
        {"a FIFO", Made::Fifo, report::IDS_PROFILE_NOT_FILE, false, false},
        {"a link to a FIFO", Made::LinkToFifo, report::IDS_PROFILE_NOT_FILE, false, false},
        {"a link to a file that is no profile", Made::LinkToOther, report::IDS_PROFILE_LINK_NOT_PROFILE, false,
         false},
        {"larger than a profile may be", Made::Oversized, report::IDS_PROFILE_TOO_LARGE, false, false},
        {"a directory", Made::Directory, report::IDS_PROFILE_NOT_FILE, false, false},
        {"a profile", Made::Good, 0, true, true},
        {"a link to a profile", Made::LinkToGood, 0, true, true},
    };
    // The code page comes from the profile alone.
    const QByteArray codePageVariable = qgetenv("VELTA_CODEPAGE");
    // The variable is taken away for the rows and put back after them if it was set. An unset
    // variable comes back from qgetenv as a null array and one set to nothing as an empty one, so
    // isNull tells the two apart.
    qunsetenv("VELTA_CODEPAGE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        TempDir elsewhere;
        const std::string profile = home.Profile();
        const std::string fifo = elsewhere / "fifo";
        const std::string other = elsewhere / "other.txt";
        ::mkdir(std::filesystem::path(profile).parent_path().c_str(), 0700);
        // The FIFO is made for each row, whether a link leads to it or not, so that the second
        // watchdog always has one to open.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        WriteFile(other, c.made == Made::LinkToGood ? good : notProfile);
        std::string target;  // the file whose bytes must stay, and the link's target
        std::string kept;
        switch (c.made) {
        case Made::Fifo:
            ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);
            break;
        case Made::LinkToFifo: target = fifo; break;
        case Made::LinkToOther:
        case Made::LinkToGood: target = other; break;
        case Made::Oversized:
            WriteFile(profile, oversized);
            kept = oversized;
            break;
        case Made::Directory: ASSERT_EQ(::mkdir(profile.c_str(), 0700), 0); break;
        case Made::Good: WriteFile(profile, good); break;
        }
        // An empty target means that the row puts no link at the name; the comparison with
        // LinkTarget at the end uses the same convention.
        if (!target.empty()) {
            ASSERT_EQ(::symlink(target.c_str(), profile.c_str()), 0);
        }
        if (c.made == Made::LinkToOther) kept = notProfile;
        const unsigned kind = home.Kind();

        std::ostringstream err;
        // The program's messages go to std::cerr, which is caught here and given back its old
        // buffer before `err` goes out of scope.
        std::streambuf* const oldErr = std::cerr.rdbuf(err.rdbuf());
        // One watch for the profile's own name and one for the FIFO a link may lead to. They are
        // created before the program starts, since an open that blocks would hold up this very
        // thread.
        FifoWatchdog watchProfile(profile, std::chrono::seconds(60));
        FifoWatchdog watchTarget(fifo, std::chrono::seconds(60));
        ModalRecorder hook;
        std::string column, codePage;
        {
            CMainApp app;
            hook.onModal.push_back([&](Dialog&) {
                column = SeenValue(app.MainDialog()->Sheet().sortPage.Item(IDC_SORT_COLUMN));
                Click(app.MainDialog()->Sheet(), IDOK);
            });
            hook.onModal.push_back([&](Dialog&) {
                codePage = SeenValue(app.MainDialog()->Item(IDC_CODE_PAGE));
                Click(*app.MainDialog(), IDCANCEL);
            });
            EXPECT_FALSE(app.InitInstance());
            EXPECT_EQ(app.ExitInstance(), 0);
        }
        std::cerr.rdbuf(oldErr);
        EXPECT_FALSE(watchProfile.Release()) << "the program waited in the FIFO's open";
        EXPECT_FALSE(watchTarget.Release()) << "the program waited in the FIFO's open";
        // The texts must be equal as a whole, so a refused profile is reported once although the
        // settings and the code page both come from it, and a good one without a word.
        EXPECT_EQ(err.str(), c.message ? report::ForLocaleCharset(report::FormatMessage(
                                             c.message, report::DisplayName(profile)))
                                       : std::string());
        // The oversized file holds KeyColumn=7 and Choice=932 as well, so seeing column 1 and the
        // automatic code page shows that nothing of it was used, not even the lines at its start.
        EXPECT_EQ(column, c.read ? "7" : "1");
        EXPECT_EQ(codePage, c.read ? "Shift-JIS (932)" : "自動判定");

        EXPECT_EQ(home.Kind(), kind) << "the same kind of thing at the name";
        // A save that replaced the link by a plain file would fail here. In the rows without a
        // link both sides are empty.
        EXPECT_EQ(LinkTarget(profile), target);
        if (!kept.empty()) {
            // Compared with == inside EXPECT_TRUE so that a failure does not print the oversized
            // profile in full.
            EXPECT_TRUE(ReadFile(c.made == Made::LinkToOther ? other : profile) == kept);
        }
        if (c.written) {
            const std::string now = ReadFile(c.made == Made::LinkToGood ? other : profile);
            // The planted profile had no version, so finding one proves that the program wrote the
            // file; the other two keys show that it did not lose what it had read. Through a link
            // the text is looked for in the target.
            EXPECT_NE(now.find("Version=1"), std::string::npos) << now;
            EXPECT_NE(now.find("KeyColumn=7"), std::string::npos) << now;
            EXPECT_NE(now.find("Choice=932"), std::string::npos) << now;
        }
    }
    if (!codePageVariable.isNull()) qputenv("VELTA_CODEPAGE", codePageVariable);
}

// The file's form is the one the toolkit's settings files have, in which
// earlier versions wrote the profile: what either writes, the other reads
// as the same texts.
TEST(Profile, TheFileReadsAsTheToolkitsSettingsFilesDo) {
    // Each entry strains one rule of the form: a percent sign that is no escape, outer spaces,
    // separators and quotes, a leading @ that the toolkit uses to mark typed values, keys that are
    // not ASCII, and a section named General beside a key without a section, which the toolkit
    // files under that very name. The control character's literal is split because the digit after
    // it would otherwise join the hex escape.
    const std::map<std::string, std::string> values = {
        {"Plain/Key", "value"},
        {"Recent File List/File1", "/data/%FF%20b.txt"},
        {"Spaces/Key", "  two  words  "},
        {"Punctuation/Key", "a;b=c\"d\\e"},
        {"At/Key", "@start"},
        {"Text/日本語", "東京 タワー"},
        {"Controls/Key", std::string("tab\there\nline\x01" "1end")},
        {"Empty/Key", ""},
        {"RootKey", "no section"},
        {"Deep/Sub/Key", "slash"},
        {"General/Key", "a section named General"},
    };
    struct Case {
        const char* name;
        bool toolkitWrites;
    };
    for (const Case& c : {Case{"the toolkit writes, we read", true}, Case{"we write, the toolkit reads", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "velta.conf";
        const QString qpath = QString::fromStdString(path);
        if (c.toolkitWrites) {
            QSettings settings(qpath, QSettings::IniFormat);
            for (const auto& [key, value] : values)
                settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
            // The toolkit holds its changes in memory; sync puts them into the file before
            // ReadProfile opens it.
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
            const framework::ProfileText text = framework::ReadProfile(path);
            EXPECT_EQ(text.state, framework::ProfileState::Read);
            EXPECT_TRUE(text.wellFormed);
            EXPECT_EQ(text.Values(), values);
        } else {
            ASSERT_TRUE(framework::WriteProfile(path, values));
            QSettings settings(qpath, QSettings::IniFormat);
            EXPECT_EQ(settings.status(), QSettings::NoError);
            std::map<std::string, std::string> read;
            for (const QString& key : settings.allKeys())
                read[key.toStdString()] = settings.value(key).toString().toStdString();
            EXPECT_EQ(read, values);
            EXPECT_EQ(framework::ReadProfile(path).Values(), values);
        }
    }
    // A list reads as its items with ", " between them; a value of another
    // type is no text.
    TempDir dir;
    {
        // The block destroys the settings object, which writes the file out before it is read
        // below.
        QSettings settings(QString::fromStdString(dir / "p.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("S/List"), QStringList{QStringLiteral("a"), QStringLiteral("b c")});
        // The toolkit stores a byte array as a marked typed value and not as a plain text, so this
        // key must be absent from the values read.
        settings.setValue(QStringLiteral("S/Number"), QByteArray("bytes"));
    }
    EXPECT_EQ(framework::ReadProfile(dir / "p.conf").Values(),
              (std::map<std::string, std::string>{{"S/List", "a, b c"}}));
}

TEST(StartArguments, NamesIntoTheFieldsOptionsAndExtras) {
    const std::string usage = report::LoadString(report::IDS_DESK_USAGE);
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        // -1 lets the program go on; any other value is the exit status it ends with: 0 after
        // help, 2 after an unknown option. In both of those cases the names stay empty, even for
        // an in.txt given before --help. Surplus names are reported one line each but do not stop
        // the start.
        int status;
        std::string input, output, out, err;
    } cases[] = {
        {"none", {}, -1, "", "", "", ""},
        {"input", {"/d/in.txt"}, -1, "/d/in.txt", "", "", ""},
        {"input and output", {"in.txt", "out.txt"}, -1, "in.txt", "out.txt", "", ""},
        {"names as bytes", {"/d/\xff\xfe.txt"}, -1, "/d/\xff\xfe.txt", "", "", ""},
        {"more names than fields", {"a", "b", "c", "d"}, -1, "a", "b", "",
         "velta: 出力ファイルの後の引数 \"c\" は使いません.\nvelta: 出力ファイルの後の引数 \"d\" は使いません.\n"},
        {"-- before names that begin with -", {"--", "-a", "--help"}, -1, "-a", "--help", "", ""},
        {"a lone - is a name", {"-", "x"}, -1, "-", "x", "", ""},
        {"help", {"in.txt", "--help"}, 0, "", "", usage, ""},
        {"short help", {"-h"}, 0, "", "", usage, ""},
        {"unknown option", {"-x", "in.txt"}, 2, "", "", "", "velta: オプション \"-x\" はありません.\n" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartNames names;
        std::ostringstream out, err;
        EXPECT_EQ(ReadStartArguments(c.args, names, out, err), c.status);
        EXPECT_EQ(names.input, c.input);
        EXPECT_EQ(names.output, c.output);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(StartArguments, HelpIsAnsweredBeforeTheToolkitStarts) {
    const struct {
        std::vector<std::string> args;
        // -1 means that there was nothing to answer. An --help behind -- is a name, and -platform,
        // an option of the toolkit's own, is passed over here without complaint.
        int status;
    } cases[] = {{{}, -1}, {{"in.txt"}, -1}, {{"in.txt", "--help"}, 0}, {{"-h"}, 0},
                 {{"--", "--help"}, -1}, {{"-platform", "offscreen"}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::ostringstream out;
        EXPECT_EQ(AnswerHelp(c.args, out), c.status);
        // The usage text is printed exactly when the call answers; otherwise the output stays
        // untouched.
        EXPECT_EQ(out.str().empty(), c.status != 0);
    }
}

TEST(StartArguments, UnknownOptionEndsTheProgramBeforeAnyWindow) {
    ConfigHome home;
    ModalRecorder hook;
    CMainApp app;
    // The bad option is found inside InitInstance, before it loads the profile or opens a dialog.
    // ExitInstance then has to hand on the status 2 without saving, or it would leave a profile
    // behind.
    app.SetArguments({"--bad"});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 2);
    EXPECT_TRUE(hook.modals.empty());
    EXPECT_FALSE(FileExists(home.Profile())) << "no profile read or written";
}

}  // namespace
}  // namespace velta::test
