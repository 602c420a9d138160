// The tools' settings as the profile keeps them between starts: every value
// read back is checked as its page checks it, and one that fails keeps the
// initial value.
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.h"
#include "support/tool_settings.h"
#include "tools/checks.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/settings_profile.h"
#include "tools/sort.h"

namespace velta::tools {
namespace {

// Saving and loading go through the profile's textual form here, so a round trip between two of
// these exercises the encoding, the keys and the checks together, and Fields() then compares the
// outcome.
struct Tools : test::NamedTools {
    ProfileValues Save() const { return test::ProfileOf(Values()); }
    void Load(const ProfileValues& values) {
        // Starting from the current settings is what lets a missing or refused key keep its value.
        // In a newly made Tools those are the initial values, which the tests below rely on.
        test::AllSettings all = Values();
        test::ReadProfile(values, all);
        SetValues(all);
    }
};

TEST(ProfileBytes, EveryByteSurvivesAndTheTextIsPlainAscii) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. The zero byte is among those appended, so the text cannot be handled as a C string.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = EncodeBytes(all);
    // The bounds leave out the space (0x20) and DEL (0x7F) as well as the control characters and
    // everything above ASCII. The cast prints a failing byte as a number.
    for (unsigned char c : text) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
    std::string back;
    ASSERT_TRUE(DecodeBytes(text, back));
    EXPECT_EQ(back, all);
    // The slash stays readable, while the space becomes %20 and each of the two characters becomes
    // three escapes, one per UTF-8 byte, with upper-case digits.
    EXPECT_EQ(EncodeBytes("/home/a b/メモ.txt"), "/home/a%20b/%E3%83%A1%E3%83%A2.txt");
    // The percent sign must be escaped too: a name that really contains %41 would otherwise come
    // back as the letter A.
    EXPECT_EQ(EncodeBytes("%,;=\"\\"), "%25%2C%3B%3D%22%5C") << "nothing a profile reader takes apart";
}

TEST(ProfileBytes, MalformedTextIsRefusedAndLeavesTheBytes) {
    // An escape may lack one or both digits or hold one that is not hexadecimal, and raw control
    // characters are refused as well. In "a%4" a good byte comes before the bad escape, so a
    // decoder that wrote straight into its result would leave "a" behind.
    for (const char* bad : {"%", "%4", "%G1", "a%4", "tab\there", "line\nfeed", "\x7F"}) {
        SCOPED_TRACE(bad);
        std::string bytes = "kept";
        EXPECT_FALSE(DecodeBytes(bad, bytes));
        EXPECT_EQ(bytes, "kept");
    }
    std::string bytes;
    // Lower-case digits are accepted although the encoder writes upper-case ones: %2f and %2F both
    // give a slash.
    EXPECT_TRUE(DecodeBytes("a%2fb%2F", bytes));
    EXPECT_EQ(bytes, "a/b/");
    EXPECT_TRUE(DecodeBytes("/home/a b/メモ.txt", bytes)) << "as typed into the file by hand";
    // The same string still held "a/b/" from the call before, so this also shows that a successful
    // decode replaces the contents and does not append.
    EXPECT_EQ(bytes, "/home/a b/メモ.txt");
}

TEST(ProfileSettings, EverySettingRoundTrips) {
    test::TempDir dir;
    // These two bytes are not valid UTF-8. A file name has to come back byte for byte all the
    // same, unlike a pattern, which is refused when it is not UTF-8.
    const std::string merge = dir / "\xff\xfe merge.txt";
    // The file has to exist, since a merge that is on is loaded as off when its file cannot be
    // read, and the comparison at the end would fail.
    test::WriteFile(merge, "m\n");
    Tools a;
    a.ChangeAll(merge, "東京");  // the pattern as typed
    const ProfileValues values = a.Save();
    EXPECT_EQ(values.at("Grep/Pattern"), "%E6%9D%B1%E4%BA%AC");
    // 32767 is the largest column the load accepts; 32768 is refused in the table of failing
    // values below.
    EXPECT_EQ(values.at("Sort/KeyColumn"), "32767");
    Tools b;
    b.Load(values);
    EXPECT_EQ(b.Fields(), a.Fields());
}

// One setting at a time away from its initial value, and every two flags
// at different values, the others initial: each comes back as it was saved,
// so that a value saved or read under another setting's key shows (with all
// settings changed at once, two flags are both 1 and a swap goes unseen).
TEST(ProfileSettings, EachSettingRoundTripsOnItsOwn) {
    test::TempDir dir;
    const std::string mergeFile = dir / "merge.txt";
    test::WriteFile(mergeFile, "m\n");
    const test::AllSettings changed = test::EverySettingChanged(mergeFile, "東京");
    const std::vector<std::string> names = test::SettingNames();

    struct Case {
        std::string name;
        std::function<void(test::AllSettings&)> change;
    };
    std::vector<Case> cases;
    // Each setting takes its value from `changed`.
    for (std::size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i], [&changed, i](test::AllSettings& all) { test::TakeSetting(all, changed, i); }});
    // Each two flags at 1 and 0, and at 0 and 1.
    test::AllSettings probe;
    // Ordered pairs are visited, so flags a and b give two cases: a at 1 with b at 0, and later b
    // at 1 with a at 0.
    for (std::size_t a = 0; a < names.size(); ++a)
        for (std::size_t b = 0; b < names.size(); ++b) {
            // FlagAt gives null for a setting that is not a flag, and such a pair is skipped. The
            // probe serves just for this question; its values are not used.
            if (a == b || !test::FlagAt(probe, a) || !test::FlagAt(probe, b)) continue;
            // The indices are captured by value because the change runs in a later loop, when a
            // and b no longer exist.
            cases.push_back({names[a] + " 1, " + names[b] + " 0", [=](test::AllSettings& all) {
                                 *test::FlagAt(all, a) = 1;
                                 *test::FlagAt(all, b) = 0;
                             }});
        }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tools saved;
        test::AllSettings values;
        c.change(values);
        saved.SetValues(values);
        // A tool that is on needs what it works with, or it starts off.
        if (saved.merge.enabled && saved.merge.mergeFile.empty()) saved.merge.mergeFile = mergeFile;
        // The case that turns the grep on alone leaves the pattern empty; loading would then
        // switch the grep off and the fields would differ for a reason unrelated to the keys.
        if (saved.grep.enabled && saved.grep.pattern.empty()) saved.grep.pattern = "東京";
        Tools loaded;
        // Loading into a new object matters: a setting that was not saved shows up as its initial
        // value instead of the one just set.
        loaded.Load(saved.Save());
        EXPECT_EQ(loaded.Fields(), saved.Fields());
    }
}

// The profile holds the keys of the tools' rows, each once, in the tool's
// own section (the same for all its keys, and no other tool's), and nothing
// else.
TEST(ProfileSettings, TheKeysAreThoseOfTheToolsRows) {
    std::set<std::string> rows;
    std::map<std::string, std::string> sectionOf;  // a tool's command name: its section
    const auto add = [&](const auto& tool) {
        for (const auto& row : tool.settings) {
            const std::string key = row.profileKey;
            SCOPED_TRACE(key);
            const std::size_t slash = key.find('/');
            // The assertion returns from the lambda alone, so the remaining tools are still
            // examined after a key without a slash.
            ASSERT_NE(slash, std::string::npos);
            // For a tool already present emplace changes nothing and yields the stored entry, so
            // every later row is compared with the section of the tool's first row.
            // "Sort/KeyColumn", for example, gives "Sort".
            const auto [it, first] = sectionOf.emplace(tool.commandName, key.substr(0, slash));
            EXPECT_EQ(it->second, key.substr(0, slash)) << "in its tool's section";
            EXPECT_TRUE(rows.insert(key).second) << "one row for the key";
        }
    };
    // The index sequence expands into one call of add per class in ToolClasses, so a tool added to
    // that list is covered without a change here.
    [&add]<std::size_t... I>(std::index_sequence<I...>) {
        (add(std::tuple_element_t<I, pipeline::ToolClasses>::Descriptor()), ...);
    }(std::make_index_sequence<pipeline::kToolCount>());
    std::set<std::string> sections;
    for (const auto& [tool, section] : sectionOf) EXPECT_TRUE(sections.insert(section).second) << section;

    Tools t;
    std::set<std::string> saved;
    // The settings are the initial ones, so the equality below also requires that a key is written
    // when its value has not been changed. A row that is not saved and a saved key without a row
    // both fail it.
    for (const auto& [key, value] : t.Save()) saved.insert(key);
    EXPECT_EQ(saved, rows);
}

TEST(ProfileSettings, ValuesThatFailTheirChecksKeepTheInitialOnes) {
    test::TempDir dir;
    const std::string readable = dir / "m.txt";
    test::WriteFile(readable, "m\n");
    const struct Case {
        const char* name;
        ProfileValues values;
        // An empty function means that every value of the case must be refused or ignored.
        std::function<void(Tools&)> expect;  // the changes from the initial settings
    } cases[] = {
        {"nothing", {}, [](Tools&) {}},
        {"column 9, descending, UNIQ",
         {{"Sort/KeyColumn", "9"}, {"Sort/Descending", "1"}, {"Sort/Unique", "1"}},
         [](Tools& t) {
             t.sort.keyColumn = 9;
             t.sort.descending = 1;
             t.sort.unique = 1;
         }},
        {"column with blanks, as the page reads it", {{"Sort/KeyColumn", " 12\t"}},
         [](Tools& t) { t.sort.keyColumn = 12; }},
        {"column 0", {{"Sort/KeyColumn", "0"}}, [](Tools&) {}},
        {"column 32768", {{"Sort/KeyColumn", "32768"}}, [](Tools&) {}},
        {"column far too large", {{"Sort/KeyColumn", "99999999999999999999"}}, [](Tools&) {}},
        {"column not a number", {{"Sort/KeyColumn", "9a"}}, [](Tools&) {}},
        {"column negative", {{"Sort/KeyColumn", "-3"}}, [](Tools&) {}},
        {"flags other than 0 and 1",
         {{"Sort/Enabled", "2"}, {"Sort/Descending", "-1"}, {"Sort/Unique", "yes"}, {"Grep/IgnoreCase", ""},
          {"Grep/HeadOnly", "01"}, {"Merge/Enabled", "true"}},
         [](Tools&) {}},
        {"sort off", {{"Sort/Enabled", "0"}}, [](Tools& t) { t.sort.enabled = 0; }},
        {"merge on with a readable file", {{"Merge/Enabled", "1"}, {"Merge/File", EncodeBytes(readable)}},
         [&](Tools& t) {
             t.merge.enabled = 1;
             // The name is expected decoded, although the profile held it encoded.
             t.merge.mergeFile = readable;
         }},
        {"merge on with a file that is gone: off, the name kept",
         {{"Merge/Enabled", "1"}, {"Merge/File", EncodeBytes(dir / "gone.txt")}},
         [&](Tools& t) { t.merge.mergeFile = dir / "gone.txt"; }},
        {"merge file of 260 bytes", {{"Merge/File", EncodeBytes("/" + std::string(259, 'n'))}},
         [](Tools& t) { t.merge.mergeFile = "/" + std::string(259, 'n'); }},
        {"merge file of 261 bytes", {{"Merge/File", EncodeBytes("/" + std::string(260, 'n'))}}, [](Tools&) {}},
        {"merge file with a zero byte", {{"Merge/File", "a%00b"}}, [](Tools&) {}},
        {"merge file badly encoded", {{"Merge/File", "a%zz"}}, [](Tools&) {}},
        {"grep on with a pattern",
         {{"Grep/Enabled", "1"}, {"Grep/Pattern", EncodeBytes("東京")}, {"Grep/IgnoreCase", "0"},
          {"Grep/HeadOnly", "1"}, {"Grep/Invert", "1"}},
         [](Tools& t) {
             t.grep.enabled = 1;
             t.grep.pattern = "東京";
             t.grep.ignoreCase = 0;
             t.grep.headOnly = 1;
             t.grep.invert = 1;
         }},
        {"grep on without a pattern: off", {{"Grep/Enabled", "1"}, {"Grep/Pattern", ""}}, [](Tools&) {}},
        {"pattern in any script: the run converts it", {{"Grep/Enabled", "1"}, {"Grep/Pattern", EncodeBytes("한국")}},
         [](Tools& t) {
             t.grep.enabled = 1;
             t.grep.pattern = "한국";
         }},
        {"pattern with a line feed", {{"Grep/Pattern", "a%0Ab"}}, [](Tools&) {}},
        {"pattern with a zero byte", {{"Grep/Pattern", "a%00b"}}, [](Tools&) {}},
        {"pattern of 255 bytes", {{"Grep/Pattern", std::string(255, 'p')}},
         [](Tools& t) { t.grep.pattern = std::string(255, 'p'); }},
        {"pattern of 256 bytes", {{"Grep/Pattern", std::string(256, 'p')}}, [](Tools&) {}},
        {"pattern not UTF-8, so never typed", {{"Grep/Pattern", "%FF%FE"}}, [](Tools&) {}},
        {"pattern of 85 three-byte characters", {{"Grep/Pattern", EncodeBytes([] {
             // 85 characters of three bytes make 255 bytes, exactly the longest pattern accepted.
             // The limit counts bytes of the decoded text: the encoded value is 765 characters
             // long and still passes.
             std::string p;
             for (int i = 0; i < 85; ++i) p += "東";
             return p;
         }())}},
         [](Tools& t) {
             // Appending builds the whole pattern because a new Tools starts with an empty one.
             for (int i = 0; i < 85; ++i) t.grep.pattern += "東";
         }},
        {"keys of no tool", {{"Sort/Colour", "red"}, {"Other/KeyColumn", "5"}}, [](Tools&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tools expected;
        // The expected values are assigned directly, without passing through the profile or its
        // checks. As all fields are compared, a refused key that disturbed some other setting
        // would show too.
        c.expect(expected);
        Tools t;
        t.Load(c.values);
        EXPECT_EQ(t.Fields(), expected.Fields());
    }
}

}  // namespace
}  // namespace velta::tools
