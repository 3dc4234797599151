#pragma once

// The one byte range a request may ask for ("Range: bytes=A-B", "bytes=A-",
// "bytes=-N"), and what part of an entry it comes to. Several ranges, an
// unknown unit or anything malformed are ignored: the whole entry goes out.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quire {

enum class RangeVerdict {
    WholeEntry,
    Part,
    Unsatisfiable,
};

struct RangeDecision {
    RangeVerdict Verdict = RangeVerdict::WholeEntry;
    // The part's first and last byte, both inclusive; only for Part.
    int64_t First = 0;
    int64_t Last = 0;

    int64_t Length() const { return Last - First + 1; }
    bool operator==(const RangeDecision&) const = default;
};

// The value of the request's Range header, without the spaces around it:
// looked for in the header lines of the request text (after the request
// line, up to the first empty line), its name in any case. Nothing when
// there is no such line, or more than one.
std::optional<std::string_view> RangeHeaderValue(std::string_view requestText);

// What of an entry of `size` bytes answers the header value: the part asked
// for (a last byte beyond the entry is cut to its end, a suffix longer than
// the entry is the whole entry), Unsatisfiable when no byte of the entry is
// asked for, or WholeEntry when there is no header or it is to be ignored.
RangeDecision DecideRange(std::optional<std::string_view> headerValue, int64_t size);

}
