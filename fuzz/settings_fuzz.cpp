// The tools' settings read from profile values against the pages' rules:
// whatever the values, every setting read back is one a page could have
// stored (flags 0 or 1, a key column of 1 to 32767, texts within their
// limits, no tool on that its page would not let be left), the settings
// written and read again are the same, and names survive their encoding.
//
// Merge stays off: whether it may be on depends on the file system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "fuzz_files.h"
#include "support/tool_settings.h"
#include "tools/checks.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/settings_profile.h"
#include "tools/sort.h"

using namespace velta;

namespace {

// The tools' profile keys in their order, Merge/Enabled left out.
std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const std::string& key : test::SettingNames())
        if (key != "Merge/Enabled") keys.push_back(key);
    return keys;
}
const std::vector<std::string> kKeys = Keys();

using Tools = test::NamedTools;

// Whether every flag of the tools is 0 or 1.
bool Flags(const test::AllSettings& all) {
    bool flags = true;
    test::ForEachSetting(all, [&flags](const auto& row, const auto& value) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, int>)
            if (row.kind == tools::SettingKind::Flag && value != 0 && value != 1) flags = false;
    });
    return flags;
}

}  // namespace

// Layout: lines; the first byte of a line picks the key, the rest is its value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    tools::ProfileValues values;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        if (end > start) {
            const unsigned char pick = static_cast<unsigned char>(input[start]);
            values[kKeys[pick % kKeys.size()]] = input.substr(start + 1, end - start - 1);
        }
        start = end + 1;
    }

    for (const auto& [key, value] : values) {
        std::string back;
        if (!tools::DecodeBytes(tools::EncodeBytes(value), back) || back != value)
            fuzz::Mismatch("encoded bytes", back, value);
    }

    Tools t;
    {
        test::AllSettings all;
        test::ReadProfile(values, all);
        t.SetValues(all);
    }
    if (!Flags(t.Values())) fuzz::Mismatch("a flag other than 0 or 1", "", "");
    if (t.sort.keyColumn < tools::kMinKeyColumn || t.sort.keyColumn > tools::kMaxKeyColumn)
        fuzz::Mismatch("key column", std::to_string(t.sort.keyColumn), "1 to 32767");
    if (t.merge.enabled) fuzz::Mismatch("merge on", "", "");
    if (t.merge.mergeFile.size() > tools::kMaxMergeFile || t.merge.mergeFile.find('\0') != std::string::npos)
        fuzz::Mismatch("merge file", t.merge.mergeFile, "");
    if (t.grep.pattern.size() > tools::kMaxPattern || t.grep.pattern.find('\n') != std::string::npos ||
        t.grep.pattern.find('\0') != std::string::npos)
        fuzz::Mismatch("pattern", t.grep.pattern, "");
    if (t.grep.enabled && t.grep.pattern.empty()) fuzz::Mismatch("grep on without a pattern", "", "");

    test::AllSettings again;
    test::ReadProfile(test::ProfileOf(t.Values()), again);
    if (test::SettingTexts(again) != t.Fields()) fuzz::Mismatch("settings written and read again", "", "");
    return 0;
}
