// The characters of a text by a code page's rule, for showing text whose
// bytes are counted: where each character starts, how many bytes it takes,
// and its text in UTF-8.
//
// Rules: the character rule is the code page's (see CodePage): in a two-byte
// code page a lead byte and the byte after it are one character, a lead byte
// that ends the text is one byte; in UTF-8 a valid sequence is one character
// and any other byte a character of one byte; otherwise every byte is one.
// A character the code page cannot turn into text (a lone lead byte, a byte
// that begins no UTF-8 sequence, a pair or byte the code page leaves
// unassigned) has no text: it is shown as its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace velta::platform {

struct Character {
    std::size_t offset;  // of its first byte in the text
    std::size_t length;  // its bytes: 1 to 4
};

// The characters of `text` in order; together they cover every byte once.
std::vector<Character> SplitCharacters(std::string_view text, const CodePage& codePage);

// Turns single characters of a code page into UTF-8 text, with one
// converter for all of them.
class CharacterDecoder {
public:
    explicit CharacterDecoder(const CodePage& codePage);
    ~CharacterDecoder();
    CharacterDecoder(const CharacterDecoder&) = delete;
    CharacterDecoder& operator=(const CharacterDecoder&) = delete;

    // The UTF-8 text of one character's bytes (as SplitCharacters gives
    // them). False, `text` empty, when the code page has no such character.
    bool Decode(std::string_view character, std::string& text);

private:
    CodePage codePage_;
    void* converter_ = nullptr;  // an iconv descriptor, when one is needed
};

}  // namespace velta::platform
