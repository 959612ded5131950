// SPDX-License-Identifier: MIT
// File names are bytes: valid UTF-8 crosses to the filter as its UTF-16,
// any other byte as U+DC80..U+DCFF, and every name comes back as given.
#include <gtest/gtest.h>

#include "toolkit/Sources.h"

namespace {

struct NameCase {
    std::string bytes;
    std::u16string name;
};

class NameMapping : public testing::TestWithParam<NameCase> {};

TEST_P(NameMapping, BothWays) {
    EXPECT_EQ(toolkit::NameFromBytes(GetParam().bytes), GetParam().name);
    std::string back;
    ASSERT_TRUE(toolkit::NameToBytes(GetParam().name, back));
    EXPECT_EQ(back, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, NameMapping,
    testing::Values(NameCase{"", u""}, NameCase{"page.jpm", u"page.jpm"},
                    NameCase{"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"}, NameCase{"\xE2\x82\xAC", u"\u20AC"},
                    NameCase{"\xEF\xBF\xBF", u"\uFFFF"},
                    NameCase{"\xF0\x9F\x93\x84.jpm", u"\U0001F4C4.jpm"},
                    NameCase{"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}));

// Latin-1, truncated and overlong sequences, encoded surrogates and values
// beyond Unicode: each undecodable byte escaped on its own.
INSTANTIATE_TEST_SUITE_P(
    NotUtf8, NameMapping,
    testing::Values(NameCase{"caf\xE9.jpm", u"caf\xDCE9.jpm"}, NameCase{"\x80", u"\xDC80"},
                    NameCase{"\xC3", u"\xDCC3"}, NameCase{"\xC0\xAF", u"\xDCC0\xDCAF"},
                    NameCase{"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                    NameCase{"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
                    NameCase{"a\xE2\x82", u"a\xDCE2\xDC82"},
                    NameCase{"\xE9\xC3\xA9", u"\xDCE9\u00E9"}));

// UTF-16 that no name maps to has no bytes.
TEST(NameMapping, RefusesOtherSurrogates) {
    for (const std::u16string& bad : {std::u16string{char16_t(0xD800)}, std::u16string{char16_t(0xDC00), u'a'},
                                      std::u16string{char16_t(0xD83D), u'a'}, std::u16string{char16_t(0xDD00)}}) {
        std::string out;
        EXPECT_FALSE(toolkit::NameToBytes(bad, out));
        EXPECT_FALSE(toolkit::Utf16ToUtf8(bad, out));
    }
}

}  // namespace
