// Characters of a text by the code page's rule: where each starts, its
// bytes and its text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/characters.h"

namespace velta::platform {
namespace {

struct Expected {
    std::size_t offset, length;
    const char* text;  // null: no text (shown as bytes)
};

TEST(Characters, SplitAndDecodeByTheCodePagesRule) {
    struct Case {
        const char* name;
        unsigned codePage;
        std::string bytes;
        std::vector<Expected> chars;
    };
    const Case cases[] = {
        {"Shift-JIS kanji, a tab and a half-width katakana", 932, "ab\x8A\xBF\x8E\x9A\t\xB1",
         {{0, 1, "a"}, {1, 1, "b"}, {2, 2, "漢"}, {4, 2, "字"}, {6, 1, "\t"}, {7, 1, "ｱ"}}},
        {"Shift-JIS second byte 0x5C is no backslash", 932, "\x95\x5C\\",
         {{0, 2, "表"}, {2, 1, "\\"}}},
        {"Shift-JIS lead byte at the end", 932, "a\x81", {{0, 1, "a"}, {1, 1, nullptr}}},
        {"Shift-JIS lead byte with a byte that makes no character", 932, "\x81\x20z", {{0, 2, nullptr}, {2, 1, "z"}}},
        {"UTF-8 kanji of three bytes", CodePage::kUtf8, "8 \xE5\xA4\xA7\xE9\x98\xAA",
         {{0, 1, "8"}, {1, 1, " "}, {2, 3, "大"}, {5, 3, "阪"}}},
        {"UTF-8 two and four bytes", CodePage::kUtf8, "\xC3\xA9\xF0\x9F\x98\x80", {{0, 2, "é"}, {2, 4, "😀"}}},
        {"UTF-8 stray and cut bytes are one each", CodePage::kUtf8, "\xFF" "a\xE5\xA4",
         {{0, 1, nullptr}, {1, 1, "a"}, {2, 1, nullptr}, {3, 1, nullptr}}},
        {"UTF-8 overlong form", CodePage::kUtf8, "\xC0\xAF", {{0, 1, nullptr}, {1, 1, nullptr}}},
        {"one-byte 1252", 1252, "caf\xE9\x81", {{0, 1, "c"}, {1, 1, "a"}, {2, 1, "f"}, {3, 1, "é"}, {4, 1, nullptr}}},
        {"one-byte page without a converter", 0, "a\xE9", {{0, 1, "a"}, {1, 1, nullptr}}},
        {"GBK", 936, "\xD6\xD0x", {{0, 2, "中"}, {2, 1, "x"}}},
        {"Big5", 950, "\xA4\xA4", {{0, 2, "中"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodePage codePage(c.codePage);
        const std::vector<Character> got = SplitCharacters(c.bytes, codePage);
        ASSERT_EQ(got.size(), c.chars.size());
        CharacterDecoder decoder(codePage);
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].offset, c.chars[i].offset);
            EXPECT_EQ(got[i].length, c.chars[i].length);
            std::string text = "left over";
            const bool decoded = decoder.Decode(std::string_view(c.bytes).substr(got[i].offset, got[i].length), text);
            EXPECT_EQ(decoded, c.chars[i].text != nullptr);
            EXPECT_EQ(text, c.chars[i].text ? c.chars[i].text : "");
        }
    }
}

// A character the converter refuses leaves nothing behind for the next one.
TEST(Characters, DecoderRecoversAfterARefusal) {
    CharacterDecoder decoder{CodePage(932)};
    std::string text;
    EXPECT_FALSE(decoder.Decode("\x81\x20", text));
    EXPECT_TRUE(decoder.Decode("\x82\xA0", text));
    EXPECT_EQ(text, "あ");
}

}  // namespace
}  // namespace velta::platform
