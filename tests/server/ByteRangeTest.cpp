/*
 * Checks the two steps from an HTTP request to the bytes to send: RangeHeaderValue picks the value
 * of the Range line out of the request's text, and DecideRange turns that value and the entry's
 * size into a verdict with a first and last byte. Each step has a table of cases run through one
 * parameterised test, so a new case is one more row. Both positions are inclusive, as in the
 * header itself.
 */
#include "ByteRange.h"

#include <gtest/gtest.h>

using namespace quire;

namespace {

RangeDecision Part(int64_t first, int64_t last)
{
    return { RangeVerdict::Part, first, last };
}

// The expected answer when there is no header or when it is ignored. First and Last keep their
// defaults, and the test compares them too, so DecideRange must not leave half-read numbers in
// them.
const RangeDecision Whole {};
const RangeDecision Unsatisfiable { RangeVerdict::Unsatisfiable };

struct DecisionCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other names in its table.
    const char* Name;
    // No value means the request had no Range line; an empty string means the line was there with
    // nothing in it.
    std::optional<std::string_view> Header;
    int64_t Size;
    RangeDecision Expected;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages; otherwise
// it would print the bytes of the struct.
void PrintTo(const DecisionCase& value, std::ostream* out)
{
    *out << value.Name;
}

class DecideRangeTest : public testing::TestWithParam<DecisionCase> { };

TEST_P(DecideRangeTest, GivesThePartOfTheEntry)
{
    RangeDecision got = DecideRange(GetParam().Header, GetParam().Size);
    EXPECT_EQ(got.Verdict, GetParam().Expected.Verdict);
    EXPECT_EQ(got.First, GetParam().Expected.First);
    EXPECT_EQ(got.Last, GetParam().Expected.Last);
}

// A suffix counts from the end: "-30" of 100 bytes gives 100 - 30 = 70 to 99, and one longer than
// the entry starts at 0. The form is judged before the size, so garbage is ignored even for an
// empty entry, while a well-formed range there is unsatisfiable. "bytes=0-" covers everything yet
// stays a Part. The sizes past 2 and 4 GiB fail if a position passes through a 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Cases, DecideRangeTest,
    testing::Values(
        DecisionCase { "NoHeader", std::nullopt, 100, Whole },
        DecisionCase { "FirstToLast", "bytes=10-19", 100, Part(10, 19) },
        DecisionCase { "OneByte", "bytes=0-0", 100, Part(0, 0) },
        DecisionCase { "LastByteOfTheEntry", "bytes=99-99", 100, Part(99, 99) },
        DecisionCase { "FromFirstToTheEnd", "bytes=40-", 100, Part(40, 99) },
        DecisionCase { "FromZeroIsTheWholeEntryAsAPart", "bytes=0-", 100, Part(0, 99) },
        DecisionCase { "Suffix", "bytes=-30", 100, Part(70, 99) },
        DecisionCase { "SuffixLongerThanTheEntry", "bytes=-500", 100, Part(0, 99) },
        DecisionCase { "SuffixOfNothing", "bytes=-0", 100, Unsatisfiable },
        DecisionCase { "FirstAtTheSize", "bytes=100-200", 100, Unsatisfiable },
        DecisionCase { "FirstBeyondTheSize", "bytes=150-", 100, Unsatisfiable },
        DecisionCase { "LastBeyondTheSizeIsCut", "bytes=90-1000", 100, Part(90, 99) },
        DecisionCase { "HugeNumbersDoNotOverflow", "bytes=5-99999999999999999999999", 100, Part(5, 99) },
        DecisionCase { "HugeFirstIsUnsatisfiable", "bytes=99999999999999999999999-", 100, Unsatisfiable },
        DecisionCase { "LastBeforeFirstIsIgnored", "bytes=20-10", 100, Whole },
        DecisionCase { "TwoRangesAreIgnored", "bytes=0-9,20-29", 100, Whole },
        DecisionCase { "TwoSuffixesAreIgnored", "bytes=-5,-3", 100, Whole },
        DecisionCase { "TrailingCommaIsIgnored", "bytes=0-9,", 100, Whole },
        DecisionCase { "Garbage", "bytes=abc", 100, Whole },
        DecisionCase { "NoNumbers", "bytes=-", 100, Whole },
        DecisionCase { "SignedNumber", "bytes=+1-5", 100, Whole },
        DecisionCase { "SpaceInside", "bytes=1 - 5", 100, Whole },
        DecisionCase { "ThreeParts", "bytes=1-2-3", 100, Whole },
        DecisionCase { "OtherUnit", "items=0-5", 100, Whole },
        DecisionCase { "NoUnit", "0-5", 100, Whole },
        DecisionCase { "EmptyValue", "", 100, Whole },
        DecisionCase { "UnitInCapitals", "BYTES=1-2", 100, Part(1, 2) },
        DecisionCase { "ZeroSizeFromZero", "bytes=0-", 0, Unsatisfiable },
        DecisionCase { "ZeroSizeFirstToLast", "bytes=0-10", 0, Unsatisfiable },
        DecisionCase { "ZeroSizeSuffix", "bytes=-10", 0, Unsatisfiable },
        DecisionCase { "ZeroSizeGarbage", "bytes=x", 0, Whole },
        DecisionCase { "LargestEntry", "bytes=-1048576", 500000000, Part(498951424, 499999999) },
        DecisionCase { "LastByteOfAnEntryPastTwoGibibytes", "bytes=2684354559-", 2684354560, Part(2684354559, 2684354559) },
        DecisionCase { "SuffixOfAnEntryPastFourGibibytes", "bytes=-10", 5000000000, Part(4999999990, 4999999999) },
        DecisionCase { "PartPastFourGibibytes", "bytes=4294967296-4294967299", 5000000000, Part(4294967296, 4294967299) },
        DecisionCase { "FirstPastALargeEntry", "bytes=5000000000-", 5000000000, Unsatisfiable }),
    [](const testing::TestParamInfo<DecisionCase>& param) { return std::string(param.param.Name); });

struct HeaderCase {
    const char* Name;
    std::string RequestText;
    // No value when the request has no usable Range line, which DecideRange takes as the whole
    // entry.
    std::optional<std::string> Expected;
};

void PrintTo(const HeaderCase& value, std::ostream* out)
{
    *out << value.Name;
}

class RangeHeaderTest : public testing::TestWithParam<HeaderCase> { };

TEST_P(RangeHeaderTest, FindsTheOneRangeLine)
{
    // GetParam gives a reference to the stored case, so the request's text outlives the view taken
    // here.
    std::optional<std::string_view> got = RangeHeaderValue(GetParam().RequestText);
    // Stops the test when only one side has a value, as the comparison below reads Expected
    // without asking again.
    ASSERT_EQ(got.has_value(), GetParam().Expected.has_value());
    if (got) {
        EXPECT_EQ(std::string(*got), *GetParam().Expected);
    }
}

// The first line is the request line and never counts as a header, and the first empty line ends
// the headers. The name must be exactly "Range" up to the colon, in any case; spaces and tabs
// around the value are dropped. Two Range lines give no value rather than the first or the last of
// them.
INSTANTIATE_TEST_SUITE_P(Cases, RangeHeaderTest,
    testing::Values(
        HeaderCase { "None", "GET /a.webm HTTP/1.1\r\nHost: x\r\n\r\n", std::nullopt },
        HeaderCase { "CarriageReturns", "GET /a.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n", "bytes=0-" },
        HeaderCase { "BareLineFeeds", "GET /a.webm HTTP/1.1\nRange: bytes=5-9\n\n", "bytes=5-9" },
        HeaderCase { "NameInAnyCase", "GET /a HTTP/1.1\r\nrAnGe:bytes=-3\r\n\r\n", "bytes=-3" },
        HeaderCase { "SpacesAroundTheValue", "GET /a HTTP/1.1\r\nRange: \t bytes=1-2 \t\r\n\r\n", "bytes=1-2" },
        HeaderCase { "NoLineEndAtTheEnd", "GET /a HTTP/1.1\r\nRange: bytes=1-2", "bytes=1-2" },
        HeaderCase { "TwoRangeLines", "GET /a HTTP/1.1\r\nRange: bytes=1-2\r\nRange: bytes=3-4\r\n\r\n", std::nullopt },
        HeaderCase { "OtherHeaderEndingInRange", "GET /a HTTP/1.1\r\nX-Range: bytes=1-2\r\n\r\n", std::nullopt },
        HeaderCase { "IfRangeIsNotRange", "GET /a HTTP/1.1\r\nIf-Range: x\r\n\r\n", std::nullopt },
        HeaderCase { "SpaceBeforeTheColon", "GET /a HTTP/1.1\r\nRange : bytes=1-2\r\n\r\n", std::nullopt },
        HeaderCase { "InTheRequestLineIsNotAHeader", "Range: bytes=1-2\r\nHost: x\r\n\r\n", std::nullopt },
        HeaderCase { "AfterTheEmptyLineIsNotAHeader", "GET /a HTTP/1.1\r\n\r\nRange: bytes=1-2\r\n\r\n", std::nullopt },
        HeaderCase { "NoHeaderLinesAtAll", "GET /a HTTP/1.1", std::nullopt }),
    [](const testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.Name); });

}
