/*
 * Checks case folding on single Windows-1252 bytes and whole strings, and conversion to and from
 * UTF-8, where text that has no Windows-1252 form gives nullopt instead of a substitute.
 */
#include "CodePage.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(CodePage, LowerCasesTheWholeWesternCodePage)
{
    struct Case {
        unsigned char upper;
        unsigned char lower;
    };
    // No single offset fits all pairs: A grave moves by 0x20, S caron by 0x10 and Y diaeresis by
    // 0x60.
    const Case cases[] = {
        { 'A', 'a' }, { 'Z', 'z' }, { 'a', 'a' }, { '/', '/' }, { '@', '@' }, { '[', '[' },
        { 0xC0, 0xE0 }, // A grave
        { 0xC9, 0xE9 }, // E acute
        { 0xDE, 0xFE }, // thorn
        { 0xD7, 0xD7 }, // multiplication sign has no lower case
        { 0xDF, 0xDF }, // sharp s
        { 0x8A, 0x9A }, // S caron
        { 0x8C, 0x9C }, // OE
        { 0x8E, 0x9E }, // Z caron
        { 0x9F, 0xFF }, // Y diaeresis
        { 0x80, 0x80 }, // euro sign
    };
    for (auto c : cases)
        EXPECT_EQ(LowerCaseByte(c.upper), c.lower) << "byte " << int(c.upper);
    EXPECT_TRUE(EqualsIgnoringCase("/CAF\xC9.HTML", "/caf\xE9.html"));
    EXPECT_FALSE(EqualsIgnoringCase("/a.html", "/a.htm"));
}

TEST(CodePage, ConvertsBetweenUtf8AndWindows1252)
{
    EXPECT_EQ(Utf8ToWindows1252("Caf\xC3\xA9 \xE2\x82\xAC"), std::string("Caf\xE9 \x80"));
    EXPECT_EQ(Windows1252ToUtf8("Caf\xE9 \x80\x9F"), "Caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8");
    EXPECT_EQ(Utf8ToWindows1252("\xE4\xB8\xAD"), std::nullopt) << "a CJK character has no byte";
    EXPECT_EQ(Utf8ToWindows1252("\xC3"), std::nullopt) << "a cut sequence is not text";
    // Decoded without a check for length, these two bytes would give 0x41, a plain A, which must
    // be written as one byte.
    EXPECT_EQ(Utf8ToWindows1252("\xC1\x81"), std::nullopt) << "an overlong form is not text";
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8("\x80\xA0\xFF plain")), std::string("\x80\xA0\xFF plain"));
}

}
}
