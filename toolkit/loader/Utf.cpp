// UTF-8 <-> UTF-16 for names and texts handed across to the filter.
#include "toolkit/FilterHost.h"

namespace jpm {
namespace {

// Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while a lead byte such as 0xC3
// gives 0xC0.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at text[at], advancing `at`; false on malformed input.
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& point) {
    // The caller guarantees that at is below text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        point = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // The minimum is the smallest value that needs this many bytes. C0 80 decodes to 0, below
        // 0x80, and is refused further down.
        length = 2, minimum = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, point = lead & 0x07;
    } else {
        // Reached by a stray continuation byte, or by a lead of 0xF8 and above.
        return false;
    }
    // Checked before the loop reads ahead; a sequence cut off by the end of the text is malformed.
    if (text.size() - at < length) return false;
    for (size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!IsContinuation(byte)) return false;
        // Six bits join per byte: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        point = (point << 6) | (byte & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are refused.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += length;
    return true;
}

}  // namespace

// The result is built aside, so out keeps its old value on failure. Reserving one unit per byte is
// enough, as four bytes make at most two units.
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    std::u16string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t point = 0;
        if (!DecodeUtf8(text, at, point)) return false;
        if (point < 0x10000) {
            result.push_back(static_cast<char16_t>(point));
        } else {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            point -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        }
    }
    out = std::move(result);
    return true;
}

// An unpaired surrogate fails the whole conversion and leaves out untouched.
bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
    std::string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        // A low surrogate met here has no partner before it, because the branch below consumes
        // both halves of a pair.
        if (point >= 0xDC00 && point <= 0xDFFF) return false;
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (at + 1 >= text.size() || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF) return false;
            // The increment skips the second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00);
        }
        if (point < 0x80) {
            result.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (point >> 6)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (point >> 12)));
            result.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (point >> 18)));
            result.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    out = std::move(result);
    return true;
}

}  // namespace jpm
