// The string table, "%1" formatting, progress windows and the wait cursor.

#include <cerrno>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::report {
namespace {

// The ids are written as numbers, not as their constants, so this table fixes which number holds
// which text. The comparison covers the whole text, including line feeds, trailing stops and
// half-width kana.
TEST(StringTable, EveryTextIsExact) {
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        // Messages.
        {10000, "入力ファイルが指定されていません."},
        {10001, "入力ファイル \"%1\" をオープンできません."},
        {10002, "出力ファイル \"%1\" を作成できません."},
        {10003, "メモリが不足しています. 処理を中断します."},
        {10004, "入力ファイル名と出力ファイル名に同じです.\n \"%1\" が使用されています."},
        {10005, "ディスクがいっぱいです."},
        {10006, "ファイルのコピーに失敗しました."},
        {10007, "メモリが壊されています(内部エラー)."},
        {10008, "コミットされたメモリが不足しています."},
        {3102, "ファイル\"%1\"はオープンできません.\n正しいファイル名を入力してください."},
        {3202, "検索する文字列が指定されていません"},
        // Progress captions.
        {3002, "読み込み中"},
        {3003, "書き込み中"},
        {3004, "ソート中"},
        {3005, "バッファ・フラッシュ中"},
        {3006, "ソート中(2)"},
        {3007, "低速モード書き込み中"},
        {3103, "マージ中"},
        {3201, "GREP中"},
        // Names and the pipeline's strings.
        {3001, "ソート"},
        {3100, "マージ"},
        {3200, "GREP"},
        {1205, ".OUT"},
        {1206, "VLT"},
        // Main dialog, sheet and pages.
        {101, "バージョン情報(VELTA) (&A)..."},
        {501, "ツールの設定(VELTA)"},
        {1201, "テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*)|*||"},
        {1202, "入力ファイル名(VELTA)"},
        {1203, "*.txt"},
        {1204, "出力ファイル名(VELTA)"},
        {1207, "出力ファイル(*.out)|*.OUT|テキスト(*.txt)|*.TXT|全ファイル (*)|*||"},
        {3101, "マージ入力ファイル(VELTA)"},
        // The framework's texts.
        {61703, "ﾍﾙﾌﾟの起動に失敗しました。"},
        {61712, "整数を入力してください。"},
        {61714, "%1 から %2 迄の整数を入力してください。"},
        {61716, "%1 文字以内で入力してください。"},
        {61984, "OK"},
        {61985, "ｷｬﾝｾﾙ"},
        {61986, "適用(&A)"},
        {61987, "ﾍﾙﾌﾟ(&H)"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadString(c.id), c.text) << "string " << c.id;
}

// The messages from 10009 on exist, say what they are about, and take their
// arguments: a failed file operation names the file and the cause.
TEST(StringTable, OwnMessagesAreThereAndFormatted) {
    // Only presence is checked here. LoadString gives an empty string for an id it does not know,
    // so a text that is not empty shows that the entry exists.
    for (unsigned id : {10009u, 10011u, 10012u, 10013u, 10014u, 10015u, 10016u})
        EXPECT_FALSE(LoadString(id).empty()) << id;
    for (unsigned id = 10600; id <= 10606; ++id) EXPECT_FALSE(LoadString(id).empty()) << id;
    EXPECT_EQ(FormatMessage(IDS_MERGE_READ, "m.txt"), "マージファイル \"m.txt\" を読み込めません.");
    // This text has a slot for the file name alone; a cause passed as second argument would not
    // appear in it.
    EXPECT_EQ(LoadString(IDS_MERGE_READ).find("%2"), std::string::npos);
    EXPECT_NE(FormatMessage(IDS_SAME_AS_MERGE, "m.txt").find("\"m.txt\""), std::string::npos);
    struct Case {
        unsigned id;
        const char* a1;
        // Empty for the texts that have only a %1, such as IDS_RESULT_KEPT_IN, whose result must
        // then show no trace of a second argument.
        const char* a2;
        const char* text;
    };
    const Case cases[] = {
        {IDS_TEMP_CREATE, "dir", "(cause)", "作業ファイルを \"dir\" に作成できません. 処理を中断します.\n(cause)"},
        {IDS_MOVE_FAILED, "out.txt", "(cause)", "結果を出力ファイル \"out.txt\" に移動できません.\n(cause)"},
        {IDS_RESULT_KEPT_IN, "./VLT1A.TMP", "", "結果は \"./VLT1A.TMP\" に残っています."},
        {IDS_FILE_WRITE_FAILED, "./VLT1A.TMP", "(cause)", "ファイル \"./VLT1A.TMP\" に書き込めません.\n(cause)"},
        {IDS_FILE_READ_FAILED, "./VLT1A.TMP", "(cause)", "ファイル \"./VLT1A.TMP\" を読み込めません.\n(cause)"},
        {IDS_FOLDER_NOT_WRITABLE, "dir", "(cause)", "フォルダ \"dir\" に書き込めません.\n(cause)"},
        {IDS_CLI_STDIN_FAILED, "/tmp/VLT1.TMP", "(cause)",
         "標準入力を作業ファイル \"/tmp/VLT1.TMP\" に読み込めません.\n(cause)"},
        {IDS_CLI_STDOUT_FAILED, "(cause)", "", "結果を標準出力に書き込めません.\n(cause)"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMessage(c.id, c.a1, c.a2), c.text) << "string " << c.id;
}

// Each cause by the system's error number; a number without a text of its
// own is given as the number.
TEST(StringTable, CauseTexts) {
    struct Case {
        int error;
        const char* text;
    };
    // Three errors share the first text, since a full disk, a used-up quota and the file size
    // limit all mean that no more can be written. EPIPE stands for the numbers without a text of
    // their own; it is 32 on Linux, and that number shows up in the result.
    const Case cases[] = {
        {ENOSPC, "ディスクがいっぱいか, 使用できる容量 (クォータ) やファイルの大きさの上限を超えました."},
        {EDQUOT, "ディスクがいっぱいか, 使用できる容量 (クォータ) やファイルの大きさの上限を超えました."},
        {EFBIG, "ディスクがいっぱいか, 使用できる容量 (クォータ) やファイルの大きさの上限を超えました."},
        {EACCES, "書き込みの許可がありません."},
        {EROFS, "読み取り専用のファイルシステムです."},
        {ENOENT, "ファイルまたはフォルダがありません."},
        {EIO, "入出力エラーが起きました."},
        {EMFILE, "開いているファイルが多すぎます."},
        {EEXIST, "同じ名前のファイルがすでにあります."},
        {ENAMETOOLONG, "名前が長すぎます."},
        {EPIPE, "システムのエラー 32 です."},
    };
    for (const Case& c : cases) EXPECT_EQ(CauseText(c.error), c.text) << "errno " << c.error;
}

// The names of the ids say what their texts are.
TEST(StringTable, NamesOfTheSheetAndTheFileDialogs) {
    // The counterpart of the table by number: here the constants are used, so a constant that
    // points at a neighbouring entry fails even though every text is still in its place.
    // IDS_DEFAULT_EXT, for instance, must give ".OUT" and not the "VLT" next to it.
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {IDS_SHEET_CAPTION, "ツールの設定(VELTA)"},
        {IDS_SHEET_OK, "OK"},
        {IDS_SHEET_CANCEL, "ｷｬﾝｾﾙ"},
        {IDS_SHEET_APPLY, "適用(&A)"},
        {IDS_SHEET_HELP, "ﾍﾙﾌﾟ(&H)"},
        {IDS_FILTER_TEXT, "テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*)|*||"},
        {IDS_INPUT_TITLE, "入力ファイル名(VELTA)"},
        {IDS_DEFAULT_SAVE_EXT, "*.txt"},
        {IDS_OUTPUT_TITLE, "出力ファイル名(VELTA)"},
        {IDS_DEFAULT_EXT, ".OUT"},
        {IDS_OUTPUT_FILTER, "出力ファイル(*.out)|*.OUT|テキスト(*.txt)|*.TXT|全ファイル (*)|*||"},
        {IDS_MERGE_TITLE, "マージ入力ファイル(VELTA)"},
        {IDS_HELP_FAILED, "ﾍﾙﾌﾟの起動に失敗しました。"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadString(c.id), c.text) << "string " << c.id;
}

// An id without an entry yields an empty string rather than an error. The presence checks above
// rest on this, and 65535 covers the top of the 16-bit range.
TEST(StringTable, UnknownIdIsEmpty) {
    EXPECT_EQ(LoadString(0), "");
    EXPECT_EQ(LoadString(9999), "");
    EXPECT_EQ(LoadString(65535), "");
}

TEST(Format, ReplacesPercentOneAndTwoOnly) {
    struct Case {
        const char* text;
        const char* a1;
        const char* a2;
        const char* result;
    };
    // The text is gone through once, and what an argument brings in is not looked at again: "%1"
    // with the arguments "%2" and "two" stays "%2", where replacing %1 and then %2 would give
    // "two". This matters for file names that contain a percent sign. There is no escape either,
    // so "%%" stays two characters.
    const Case cases[] = {
        {"\"%1\"", "a b", "", "\"a b\""},
        {"%1 から %2 迄", "1", "32767", "1 から 32767 迄"},
        {"%2 %1 %1", "x", "y", "y x x"},
        {"100% %3 %% %", "x", "y", "100% %3 %% %"},
        {"%1", "%2", "two", "%2"},  // an argument is not formatted again
        {"%1", "", "", ""},
        {"no argument", "x", "y", "no argument"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.text, c.a1, c.a2), c.result) << c.text;
    EXPECT_EQ(FormatMessage(IDS_INPUT_OPEN, "C:/data/memo.txt"),
              "入力ファイル \"C:/data/memo.txt\" をオープンできません.");
    EXPECT_EQ(FormatMessage(IDS_SAME_NAME, "memo.OUT"),
              "入力ファイル名と出力ファイル名に同じです.\n \"memo.OUT\" が使用されています.");
    EXPECT_EQ(FormatMessage(AFX_IDP_PARSE_INT_RANGE, "1", "32767"),
              "1 から 32767 迄の整数を入力してください。");
    EXPECT_EQ(FormatMessage(AFX_IDP_PARSE_STRING_SIZE, "260"), "260 文字以内で入力してください。");
    // An empty argument still counts as an argument: the slot vanishes and the quotes around it
    // close up.
    EXPECT_EQ(FormatMessage(IDS_MERGE_OPEN, ""),
              "ファイル\"\"はオープンできません.\n正しいファイル名を入力してください.");
}

TEST(Reporter, MessagesAndErrorsReachTheInstalledReporter) {
    // Declared outside the block so that the recorded events can still be read once the reporter
    // is uninstalled.
    RecordingReporter rec;
    {
        ScopedReporter installed(&rec);
        ShowMessage(LoadString(IDS_NO_INPUT), MB_OK);
        ShowMessage("x", MB_ICONEXCLAMATION);
        ShowError(IDS_DISK_FULL);
        ShowErrorText("free text");
    }
    // Uninstalled: the silent reporter takes it.
    ShowError(IDS_DISK_FULL);
    // Five calls were made but only four are recorded, as the last came after the block. The check
    // is an ASSERT because the lines below index into the events.
    ASSERT_EQ(rec.events.size(), 4u);
    EXPECT_EQ(rec.events[0].kind, Event::Message);
    EXPECT_EQ(rec.events[0].text, "入力ファイルが指定されていません.");
    EXPECT_EQ(rec.events[0].style, 0u);
    // The style reaches the reporter unchanged: MB_ICONEXCLAMATION is 0x30, and MB_OK above is 0.
    EXPECT_EQ(rec.events[1].style, 0x30u);
    // ShowError looks its text up by id while ShowErrorText passes its own on; both arrive as
    // plain error texts, in the order of the calls.
    EXPECT_EQ(rec.Errors(), (std::vector<std::string>{"ディスクがいっぱいです.", "free text"}));
    EXPECT_EQ(rec.Messages().size(), 2u);
}

TEST(Reporter, ScopedReportersNest) {
    // Both recorders are declared before the scopes that install them, so they are destroyed after
    // them and no installed reporter is left dangling.
    RecordingReporter outer, inner;
    ScopedReporter a(&outer);
    {
        ScopedReporter b(&inner);
        ShowErrorText("inner");
    }
    // The end of the inner scope brings back the reporter installed before it, not the silent one,
    // so this text goes to the outer recorder.
    ShowErrorText("outer");
    EXPECT_EQ(inner.Errors(), std::vector<std::string>{"inner"});
    EXPECT_EQ(outer.Errors(), std::vector<std::string>{"outer"});
}

// Follows one window through its life: calls made before Open leave no trace, those made while it
// is open are recorded, and a second Close does nothing.
TEST(ProgressWindow, ShowsCaptionAndCountersAndClosesOnce) {
    RecordingReporter rec;
    ScopedReporter installed(&rec);
    {
        ProgressWindow w;
        EXPECT_FALSE(w.IsOpen());
        w.SetTitle(IDS_SORTING);  // not open: nothing is shown
        w.Open();
        EXPECT_TRUE(w.IsOpen());
        w.SetTitle(IDS_WRITING);
        w.SetTotal(25000, CountUnit::Lines);
        w.SetCurrent(1000);
        w.Close();
        EXPECT_FALSE(w.IsOpen());
        w.Close();
    }
    // The first caption was not set by this test: Open itself shows "読み込み中". IDS_SORTING, set
    // before the window was open, is missing and is not kept for later.
    EXPECT_EQ(rec.Titles(), (std::vector<std::string>{"読み込み中", "書き込み中"}));
    EXPECT_EQ(rec.Values(Event::Total), std::vector<std::uint32_t>{25000});
    EXPECT_EQ(rec.Values(Event::Current), std::vector<std::uint32_t>{1000});
    EXPECT_EQ(rec.WindowsOpened(), 1);
    EXPECT_EQ(rec.WindowsOpen(), 0);
    int closes = 0;
    // Each comparison adds 0 or 1, so the sum is the number of Close events; the two calls of
    // Close and the destructor together must give just one.
    for (const Event& e : rec.events) closes += e.kind == Event::Close;
    EXPECT_EQ(closes, 1);
}

// The window is left twice without a call of Close, first at the end of a block and then by a
// throw, and the destructor has to close it both times.
TEST(ProgressWindow, DestructorClosesAlsoWhenLeftByAnException) {
    RecordingReporter rec;
    ScopedReporter installed(&rec);
    {
        ProgressWindow w;
        w.Open();
        w.SetTitle(IDS_MERGING);
    }
    EXPECT_EQ(rec.WindowsOpen(), 0);
    try {
        ProgressWindow w;
        w.Open();
        throw std::runtime_error("phase fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rec.WindowsOpened(), 2);
    EXPECT_EQ(rec.WindowsOpen(), 0);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back().kind, Event::Close);
    // The second window is the one the exception left, so the last event must be its close and not
    // that of the first.
    EXPECT_EQ(rec.events.back().window, 2);
}

TEST(ProgressWindow, ReopeningClosesTheFormerWindowFirst) {
    RecordingReporter rec;
    ScopedReporter installed(&rec);
    ProgressWindow w;
    w.Open();
    w.Open();
    // Two windows opened with one still open means that the second Open closed the first. Without
    // that, the first would stay on the screen with nothing left to close it.
    EXPECT_EQ(rec.WindowsOpened(), 2);
    EXPECT_EQ(rec.WindowsOpen(), 1);
    w.Close();
    EXPECT_EQ(rec.WindowsOpen(), 0);
}

TEST(ProgressWindow, WorksOnWithoutAWindow) {
    RecordingReporter rec;
    // Makes the recorder turn down the request for a window. Open then leaves the object closed,
    // and the later calls do nothing, so a phase can report its progress without asking whether
    // there is a window.
    rec.refuseProgress = true;
    ScopedReporter installed(&rec);
    ProgressWindow w;
    w.Open();
    EXPECT_FALSE(w.IsOpen());
    w.SetTitle(IDS_MERGING);
    w.SetTotal(1, CountUnit::Lines);
    w.SetCurrent(1);
    w.Close();
    EXPECT_TRUE(rec.events.empty());
}

TEST(WaitCursor, NestsAndIsBusyUntilTheLastEnd) {
    RecordingReporter rec;
    ScopedReporter installed(&rec);
    // The depth is not tied to an object of this test, so a count left over from elsewhere would
    // shift every number below; the test goes no further if it is not 0.
    ASSERT_EQ(WaitCursorDepth(), 0);
    {
        WaitCursor run;
        EXPECT_EQ(WaitCursorDepth(), 1);
        for (int phase = 0; phase < 3; ++phase) {
            WaitCursor inner;
            EXPECT_EQ(WaitCursorDepth(), 2);
        }
        EXPECT_EQ(WaitCursorDepth(), 1);
    }
    EXPECT_EQ(WaitCursorDepth(), 0);
    // Four WaitCursor objects came and went, one outer and three inner, yet only two events are
    // recorded: the reporter hears of the step from 0 to 1 and of the one back to 0, not of those
    // between 1 and 2.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, Event::WaitBegin);
    EXPECT_EQ(rec.events[1].kind, Event::WaitEnd);

    // An end without a begin does not make the count negative.
    EndWaitCursor();
    // Were the count to go to -1 here, the next WaitCursor would only bring it back to 0, and its
    // begin would not be seen as the first.
    EXPECT_EQ(WaitCursorDepth(), 0);
    try {
        WaitCursor w;
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(WaitCursorDepth(), 0);
    // Two events from the first block and two from the cursor ended by the exception. The stray
    // EndWaitCursor adds none, so the reporter gets no end that lacks a begin.
    EXPECT_EQ(rec.events.size(), 4u);
}

}  // namespace
}  // namespace velta::report
