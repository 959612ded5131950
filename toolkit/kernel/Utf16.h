// SPDX-License-Identifier: MIT
// Conversions between the UTF-16 text of the host interface and the UTF-8
// the operating system takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit::detail {

// Longest zero-terminated name the toolkit reads, in UTF-16 units.
inline constexpr size_t kMaxNameUnits = 32768;

// Reads a zero-terminated UTF-16 text of at most kMaxNameUnits units;
// nullopt for null or an unterminated text.
std::optional<std::u16string> ReadUtf16(const char16_t* text);

// False when the text holds an unpaired surrogate (or, for UTF-8, is not valid UTF-8).
bool Utf16ToUtf8(std::u16string_view text, std::string& converted);
bool Utf8ToUtf16(std::string_view text, std::u16string& converted);

// A zero-terminated UTF-16 name as UTF-8 for the system, or nullopt when it
// is null, too long, not valid UTF-16 or holds a zero byte.
std::optional<std::string> SystemName(const char16_t* name);

}  // namespace toolkit::detail
