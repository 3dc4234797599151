/*
 * Checks that a stored options section decodes to the texts put into it, and that the window
 * placement worked out from such texts fits the desktop. Tests build a section with
 * test::StoredOptions, in places change its bytes by hand, and pass it through Decode. Placement
 * takes the same route for the four window texts, so PlaceWindow is given a block that was really
 * decoded.
 */
#include "BookError.h"
#include "OptionsBlock.h"
#include "RawArchive.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

const ScrambleKey Key = ScrambleKey::FromSeed(42);

OptionsBlock Decode(test::Bytes raw)
{
    // Taking raw by value leaves the caller's section as it was. A field that begins in the zero
    // fill reads as empty text.
    raw.resize(RawOptionsSize, 0);
    return DecodeOptions(raw, Key);
}

TEST(OptionsBlock, DecodesEachFieldFromKeyPositionZero)
{
    auto stored = test::StoredOptions(Key, { { "WindowWidth", "700" }, { "WindowTitle", "A book" },
                                               { "StartPage", "/index.html" }, { "EscapeFlag", "yes" } });
    auto options = Decode(stored);
    EXPECT_EQ(options.WindowWidth(), "700");
    EXPECT_EQ(options.WindowTitle(), "A book");
    EXPECT_EQ(options.StartPage(), "/index.html");
    EXPECT_EQ(options.EscapeFlag(), "yes");
    EXPECT_EQ(options.WindowHeight(), "");

    // The fields lie 1600 bytes apart, no multiple of the key's 2000-byte period, so a key running
    // on across fields would not line up. Equal bytes show that both start at key position 0.
    auto twice = test::StoredOptions(Key, { { "IconEntry", "/a.ico" }, { "LogoEntry", "/a.ico" } });
    EXPECT_TRUE(std::equal(twice.begin() + 430, twice.begin() + 436, twice.begin() + 2030))
        << "the same text in two fields is stored as the same bytes";
}

TEST(OptionsBlock, CursorAdvancesByWidthAndShortSectionsReadEmpty)
{
    auto stored = test::StoredOptions(Key, { { "PrintFlag", "no" }, { "EscapeFlag", "yes" } });
    // Key[0] is 4, so 'z' (122) is stored as 126 and comes back as 'z' when the field starts at
    // key position 0.
    stored[2770] = static_cast<uint8_t>('z' + Key[0]);
    OptionsBlock full;
    size_t cursor = 0;
    test::Bytes raw = stored;
    raw.resize(RawOptionsSize, 0);
    for (size_t i = 0; i < OptionsFieldCount; ++i)
        ReadOptionField(full, i, raw, cursor, Key);
    EXPECT_EQ(cursor, OptionsRecordSize);
    EXPECT_EQ(full.FieldText(42), "z") << "the last field ends at the section's last byte";

    stored.resize(2760);
    auto cut = Decode(stored);
    EXPECT_EQ(cut.PrintFlag(), "");
    EXPECT_EQ(cut.EscapeFlag(), "");
}

TEST(OptionsBlock, AStoredZeroEndsTheText)
{
    auto stored = test::StoredOptions(Key, { { "WindowTitle", "Title" } });
    // The scrambled "le" stays behind this zero and must not show up in the text.
    stored[2260 + 2] = 0;
    EXPECT_EQ(Decode(stored).WindowTitle(), "Ti");
}

OptionsBlock Placement(std::string height, std::string width, std::string top, std::string left)
{
    return Decode(test::StoredOptions(Key, { { "WindowHeight", height }, { "WindowWidth", width },
                                               { "WindowTop", top }, { "WindowLeft", left } }));
}

TEST(WindowPlacement, FollowsTheBookWithinTheDesktop)
{
    const DesktopSize desktop { 1024, 768 };
    struct Case {
        const char* what;
        std::string height, width, top, left;
        WindowPlacement expected;
    };
    const Case cases[] = {
        { "width unset fills the desktop", "600", " ", "d", "d", { 0, 0, 1024, 740, false } },
        { "small sizes are raised and centred", "100", "500", "d", "d", { 0, 0, 700, 132, true } },
        { "height equal to the desktop fills it", "768", "800", "10", "10", { 0, 0, 1024, 740, false } },
        { "placed at 0,0 and not centred", "600", "800", "0", "0", { 0, 0, 800, 572, false } },
        { "placed where the book says", "500", "900", "20", "30", { 30, 20, 900, 472, false } },
        { "one position unset centres", "500", "900", "", "30", { 30, 0, 900, 472, true } },
        { "everything unset fills the desktop", "", "", "", "", { 0, 0, 1024, 740, false } },
        { "negative positions are kept", "500", "900", "-5", "-7", { -7, -5, 900, 472, false } },
    };
    // Expected values run left, top, width, height, centred. The height comes out 28 less than the
    // one used: 600 gives 572, and 100 is first raised to 160 and gives 132. A width of 500 is
    // raised to 700. An unset position counts as 0 and sets the centred flag.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceWindow(Placement(c.height, c.width, c.top, c.left), desktop), c.expected) << c.what;
}

TEST(WindowPlacement, ATextThatIsNoIntegerFailsWithItsText)
{
    struct Case {
        std::string height, width, top, left, message;
    };
    const Case cases[] = {
        { "600", "800", "abc", "d", "'abc' is not a valid integer value" },
        { "600", "800", "d", "1x", "'1x' is not a valid integer value" },
        { "  ", "800", "d", "d", "'  ' is not a valid integer value" },
        { "600", "8 0", "d", "d", "'8 0' is not a valid integer value" },
    };
    for (const auto& c : cases) {
        try {
            PlaceWindow(Placement(c.height, c.width, c.top, c.left), { 1024, 768 });
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const NumberParseError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

}
}
