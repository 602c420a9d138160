/*
 * Cuts a text into a code page's characters and turns such pieces, one at a time, into UTF-8.
 * SplitCharacters only measures: a piece it returns may still have no text, which Decode reports
 * as false. The decoder opens its iconv descriptor once and reuses it for later characters.
 */
#include "platform/characters.h"

#include <iconv.h>

namespace velta::platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

std::vector<Character> SplitCharacters(std::string_view text, const CodePage& codePage) {
    std::vector<Character> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        std::size_t n = 1;
        if (codePage.IsUtf8()) {
            n = Utf8SequenceLength(p + i, size - i);
            // A length of 0 would leave i where it is and the loop would not end, so a byte that
            // starts no sequence counts as one.
            if (n == 0) n = 1;
        } else if (codePage.HasLeadBytes() && codePage.IsLead(p[i]) && i + 1 < size) {
            n = 2;
        }
        out.push_back({i, n});
        i += n;
    }
    return out;
}

// converter_ stays null for UTF-8, for a page without an iconv name and when iconv_open fails;
// Decode still handles ASCII then.
CharacterDecoder::CharacterDecoder(const CodePage& codePage) : codePage_(codePage) {
    if (codePage_.IsUtf8()) return;
    const std::string name = codePage_.IconvName();
    if (name.empty()) return;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd != kNoConverter) converter_ = cd;
}

CharacterDecoder::~CharacterDecoder() {
    if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

bool CharacterDecoder::Decode(std::string_view character, std::string& text) {
    text.clear();
    if (character.empty()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(character.data());
    if (codePage_.IsUtf8()) {
        if (Utf8SequenceLength(p, character.size()) != character.size()) return false;
        text.assign(character);
        return true;
    }
    // ASCII is itself in every code page this program reads.
    if (character.size() == 1 && p[0] < 0x80) {
        text.assign(character);
        return true;
    }
    if (!converter_) return false;
    auto cd = static_cast<iconv_t>(converter_);
    // Resets the state an earlier failed call may have left, so that each character is decoded on
    // its own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = const_cast<char*>(character.data());
    std::size_t inLeft = character.size();
    char* o = out;
    std::size_t outLeft = sizeof out;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // Flushes what the converter held back; o and outLeft carry on, so these bytes follow the
    // first ones.
    if (iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) return false;
    text.assign(out, static_cast<std::size_t>(o - out));
    // One character in, one character out: a converter that makes two (or
    // none) of it has not read it as the code page's rule does.
    if (text.empty()) return false;
    const std::size_t first = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (first != text.size()) {
        text.clear();
        return false;
    }
    return true;
}

}  // namespace velta::platform
