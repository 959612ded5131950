// SPDX-License-Identifier: MIT
#include "Utf16.h"

#include "toolkit/Sources.h"

namespace toolkit::detail {
namespace {

// Converts names and text between UTF-16 and UTF-8 and, for names, carries bytes that are not
// valid UTF-8 through UTF-16 and back. The strict converters work one code point at a time and
// return false at the first malformed sequence. NameFromBytes calls the strict decoder on one
// sequence at a time and escapes a byte it refuses as a lone low surrogate; NameToBytes reverses
// that. SystemName chains ReadUtf16 and NameToBytes, so escaped names reach the system with their
// original bytes.
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The first byte's high bits tell the sequence length and each later byte carries six bits: 0x20AC
// becomes E2 82 AC. Surrogates are not checked here; the caller has already paired or refused
// them.
void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(char32_t code, std::u16string& out) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // Leaves a 20-bit value, ten bits for each half: 0x1F600 gives 0xF600, then D83D and DE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

}  // namespace

std::optional<std::u16string> ReadUtf16(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    // The bound is inclusive so that a name of exactly kMaxNameUnits units still has its
    // terminator read.
    for (size_t length = 0; length <= kMaxNameUnits; ++length) {
        if (text[length] == 0) return std::u16string(text, length);
    }
    return std::nullopt;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& converted) {
    converted.clear();
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (IsHighSurrogate(unit)) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return false;
            // The increment consumes the low half, so the loop does not meet it again as an
            // unpaired one.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (IsLowSurrogate(unit)) {
            return false;
        }
        AppendUtf8(unit, converted);
    }
    return true;
}

bool Utf8ToUtf16(std::string_view text, std::u16string& converted) {
    converted.clear();
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // 4 marks a byte that cannot begin a sequence: a stray continuation byte or 0xF8 and
        // above.
        size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                     : (lead >> 3) == 0x1E ? 3 : 4;
        if (extra == 4 || i + extra >= text.size()) return false;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code that needs each length; C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        AppendUtf16(code, converted);
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> SystemName(const char16_t* name) {
    auto text = ReadUtf16(name);
    std::string converted;
    if (!text || !toolkit::NameToBytes(*text, converted)) return std::nullopt;
    if (converted.find('\0') != std::string::npos) return std::nullopt;
    return converted;
}

}  // namespace toolkit::detail

namespace toolkit {

namespace {
constexpr char16_t kByteSurrogate = 0xDC00;  // + an undecodable byte, 0x80..0xFF
bool IsEscapedByte(char16_t unit) { return unit >= kByteSurrogate + 0x80 && unit <= kByteSurrogate + 0xFF; }
}

std::u16string NameFromBytes(std::string_view bytes) {
    std::u16string name;
    // Enough for any input, as no sequence yields more units than it has bytes.
    name.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        // The longest valid sequence here, else one byte escaped.
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead >= 0xC0) length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::u16string decoded;
        if (lead < 0x80) {
            name += static_cast<char16_t>(lead);
        } else if (at + length <= bytes.size() &&
                   detail::Utf8ToUtf16(bytes.substr(at, length), decoded)) {
            name += decoded;
        } else {
            name += static_cast<char16_t>(kByteSurrogate + lead);
            // Only the lead byte is escaped; those after it are tried afresh. E2 82 41 gives DCE2,
            // DC82 and 'A'.
            length = 1;
        }
        at += length;
    }
    return name;
}

bool NameToBytes(std::u16string_view name, std::string& bytes) {
    bytes.clear();
    for (size_t at = 0; at < name.size();) {
        const char16_t unit = name[at];
        if (IsEscapedByte(unit)) {
            bytes += static_cast<char>(unit - kByteSurrogate);
            ++at;
            continue;
        }
        // A run of ordinary text up to the next escaped byte, a low
        // surrogate after a high one being half of a pair.
        size_t end = at;
        // Always advances at least once, since the unit at the start is not an escaped byte. In
        // D83D DC80 the second unit stays in the run, as half of 0x1F480.
        while (end < name.size() &&
               !(IsEscapedByte(name[end]) && (end == 0 || name[end - 1] < 0xD800 || name[end - 1] > 0xDBFF)))
            ++end;
        std::string piece;
        // Surrogates left unpaired outside the escape range fail here, and bytes then keeps what
        // was converted before them.
        if (!detail::Utf16ToUtf8(name.substr(at, end - at), piece)) return false;
        bytes += piece;
        at = end;
    }
    return true;
}

// Knows no escapes: a lone DC80 fails here, while NameToBytes turns it into byte 0x80.
bool Utf16ToUtf8(std::u16string_view text, std::string& converted) {
    return detail::Utf16ToUtf8(text, converted);
}

}  // namespace toolkit
