/*
 * Checks UTF-8 and UTF-16 conversion in both directions against fixed pairs, then that malformed
 * input is refused. Each pair is converted from both sides, so an error in one direction cannot be
 * hidden by the other.
 */
#include <gtest/gtest.h>

#include "toolkit/FilterHost.h"

namespace {

struct UtfCase {
    std::string utf8;
    std::u16string utf16;
};

class UtfConversion : public testing::TestWithParam<UtfCase> {};

TEST_P(UtfConversion, BothWays) {
    std::u16string wide;
    ASSERT_TRUE(jpm::Utf8ToUtf16(GetParam().utf8, wide));
    EXPECT_EQ(wide, GetParam().utf16);
    std::string narrow;
    ASSERT_TRUE(jpm::Utf16ToUtf8(GetParam().utf16, narrow));
    EXPECT_EQ(narrow, GetParam().utf8);
}

// Code points above U+FFFF need a surrogate pair: U+1F4C4 becomes D83D DCC4.
INSTANTIATE_TEST_SUITE_P(
    Names, UtfConversion,
    testing::Values(UtfCase{"", u""}, UtfCase{"page.jpm", u"page.jpm"},
                    UtfCase{"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"}, UtfCase{"\xE2\x82\xAC", u"\u20AC"},
                    UtfCase{"\xEF\xBF\xBF", u"\uFFFF"},
                    UtfCase{"\xF0\x9F\x93\x84.jpm", u"\U0001F4C4.jpm"},
                    UtfCase{"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}));

// Covers stray and missing continuation bytes, overlong forms, an encoded surrogate, a value above
// U+10FFFF and a five-byte form.
TEST(UtfConversion, RefusesMalformedUtf8) {
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "a\xE2\x82"}) {
        // The marker text shows that a refused conversion leaves the output untouched.
        std::u16string out = u"kept";
        EXPECT_FALSE(jpm::Utf8ToUtf16(bad, out)) << bad;
        EXPECT_EQ(out, u"kept");
    }
}

TEST(UtfConversion, RefusesUnpairedSurrogates) {
    for (const std::u16string& bad : {std::u16string{char16_t(0xD800)}, std::u16string{char16_t(0xDC00), u'a'},
                                      std::u16string{char16_t(0xD83D), u'a'}}) {
        std::string out;
        EXPECT_FALSE(jpm::Utf16ToUtf8(bad, out));
    }
}

}  // namespace
