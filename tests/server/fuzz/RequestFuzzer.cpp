// libFuzzer target for the request handling: any bytes may arrive on a
// connection. Besides not crashing, every answer must be the one a plain
// linear pass over the file table gives (a path with a query string that
// names nothing looked up again without it), and every part sent for a Range
// header must be exactly those bytes of the entry, streamed ones included.
// The same bytes cut into arrivals, at places the input itself decides, must
// gather into the same request as when they come at once. Entries above a
// few kilobytes count as large here, so streamed answers cost microseconds.

#include "ByteRange.h"
#include "CodePage.h"
#include "RequestHandler.h"
#include "RequestParsing.h"
#include "ResponseComposition.h"
#include "TestBook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace quire;

namespace {

struct FuzzBook {
    test::TempFolder Folder;
    Book OpenedBook;
    std::unique_ptr<RequestHandler> Handler;
    // Every entry's plain bytes, read whole once.
    std::vector<std::string> Bodies;
};

// What a streamed answer must still send after its headers.
struct StreamedPart {
    bool Streamed = false;
    std::string Bytes;
};

FuzzBook* g_book = nullptr;

// Small enough that streaming a whole entry is cheap.
constexpr int32_t SmallLargeEntryThreshold = 3000;

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "request fuzzer: %s\n", what);
        std::abort();
    }
}

// The part of an entry a range decision asks for, checked to lie inside it.
std::string PartOf(const std::string& body, const RangeDecision& part)
{
    if (part.Verdict == RangeVerdict::WholeEntry)
        return body;
    Require(part.First >= 0 && part.First <= part.Last && static_cast<size_t>(part.Last) < body.size(),
        "a range part lies outside the entry");
    return body.substr(static_cast<size_t>(part.First), static_cast<size_t>(part.Length()));
}

std::string ExpectedHeaders(int kind, int64_t size, const RangeDecision& part)
{
    switch (part.Verdict) {
    case RangeVerdict::Part:
        return PartialResponseHeaders(kind, part.First, part.Last, size, SmallLargeEntryThreshold);
    case RangeVerdict::Unsatisfiable:
        return UnsatisfiableRangeResponse(size);
    case RangeVerdict::WholeEntry:
        break;
    }
    return EntryResponseHeaders(kind, size, SmallLargeEntryThreshold);
}

// The entry indexes a linear pass finds for the path, and the name it found them under.
std::vector<size_t> LinearLookup(const std::string& lowered, std::string& name)
{
    const Book& book = g_book->OpenedBook;
    auto pass = [&](const std::string& path) {
        std::vector<size_t> found;
        for (size_t i = 0; i < book.EntryCount(); ++i) {
            if (book.Files.EntryPaths[i] == path)
                found.push_back(i);
        }
        return found;
    };
    name = lowered;
    std::vector<size_t> found = pass(name);
    if (found.empty() && lowered.find('?') != std::string::npos) {
        name = lowered.substr(0, lowered.find('?'));
        found = pass(name);
    }
    return found;
}

std::string ExpectedAnswer(std::string_view received, StreamedPart& streamed)
{
    const Book& book = g_book->OpenedBook;
    // The handler's port is never set here: every Host names another server.
    if (!HeaderValues(HeaderText(received), "host").empty())
        return std::string(MisdirectedResponse());
    bool headersOnly = RequestText(received).starts_with("HEAD ");
    std::string lowered = LowerCaseSingleByte(UnescapePath(RequestLinePath(RequestText(received))));
    std::string name;
    std::vector<size_t> found = LinearLookup(lowered, name);
    int kind = ContentKindOf(name);
    std::optional<std::string_view> range = RangeHeaderValue(HeaderText(received));
    std::string expected;
    bool served = false;
    for (size_t i : found) {
        int64_t size = book.Sizes[i];
        RangeDecision part = DecideRange(range, size);
        expected += ExpectedHeaders(kind, size, part);
        std::string body = part.Verdict == RangeVerdict::Unsatisfiable || headersOnly ? std::string() : PartOf(g_book->Bodies[i], part);
        if (IsLargeEntry(size, SmallLargeEntryThreshold)) {
            streamed.Streamed = part.Verdict != RangeVerdict::Unsatisfiable && !headersOnly;
            streamed.Bytes = std::move(body);
            return expected;
        }
        expected += body;
        served = true;
    }
    if (!served && received.size() > SilentNotFoundLength)
        expected += NotFoundResponse();
    return expected;
}

// Reads the stream in pieces whose sizes come from `sizes`, giving some of
// each piece back as the server does with what the socket did not take.
std::string Drain(EntryBodySource& stream, std::string_view sizes)
{
    std::string bytes;
    std::vector<uint8_t> piece(1024);
    for (size_t turn = 0; stream.Remaining() > 0; ++turn) {
        uint8_t choice = sizes.empty() ? 0 : static_cast<uint8_t>(sizes[turn % sizes.size()]);
        size_t wanted = 1 + choice * 4u;
        size_t got = stream.ReadInto(std::span(piece).first(std::min(wanted, piece.size())));
        size_t givenBack = (choice & 1) ? got / 2 : 0;
        stream.GiveBack(givenBack);
        bytes.append(reinterpret_cast<const char*>(piece.data()), got - givenBack);
    }
    return bytes;
}

// The input cut into up to five arrivals at places taken from its own bytes.
std::vector<std::string_view> Arrivals(std::string_view received)
{
    std::vector<std::string_view> arrivals;
    size_t pieces = received.empty() ? 1 : 1 + static_cast<uint8_t>(received.back()) % 5;
    size_t from = 0;
    for (size_t i = 1; i < pieces; ++i) {
        size_t cut = std::max(from, received.size() * static_cast<uint8_t>(received[i % received.size()]) / 256);
        arrivals.push_back(received.substr(from, cut - from));
        from = cut;
    }
    arrivals.push_back(received.substr(from));
    return arrivals;
}

void CheckGathering(std::string_view received)
{
    RequestGatherer whole;
    whole.Add(received);
    RequestGatherer pieces;
    for (std::string_view arrival : Arrivals(received))
        pieces.Add(arrival);
    Require(pieces.Current() == whole.Current(), "a request in pieces gathers otherwise than whole");
    Require(pieces.Text() == whole.Text(), "a request in pieces gathers other bytes than whole");
    Require(pieces.HasMore() == whole.HasMore(), "a request in pieces leaves other bytes after it than whole");
    if (whole.Current() == RequestGatherer::State::Complete) {
        Require(whole.Text().ends_with("\n\n") || whole.Text().ends_with("\n\r\n"), "a gathered request does not end in a blank line");
        Require(whole.Text().size() <= RequestSizeLimit, "a gathered request is over the limit");
    }
}

// Handles one request text and checks the answer against the linear pass.
void CheckAnswer(std::string_view received)
{
    Answer answer = g_book->Handler->Handle(received);
    Require(answer.ShortRead == (received.size() < ShortReadLength), "short-read rule broken");
    if (answer.ShortRead) {
        Require(answer.Bytes.empty() && !answer.Stream, "a short read sent something");
        return;
    }
    Require(!answer.ReadFailed, "an entry of an intact book could not be read");
    Require(g_book->Handler->HeldBytes(received) >= answer.Bytes.size(), "an answer holds more than HeldBytes said");
    StreamedPart streamed;
    std::string expected = ExpectedAnswer(received, streamed);
    Require(std::string(answer.Bytes.begin(), answer.Bytes.end()) == expected, "answer differs from the linear pass");
    Require(streamed.Streamed == static_cast<bool>(answer.Stream), "large entry not handed to a stream");
    if (answer.Stream) {
        Require(answer.Stream->Remaining() == streamed.Bytes.size(), "stream does not hold the part asked for");
        Require(Drain(*answer.Stream, received) == streamed.Bytes, "streamed body differs from the entry's bytes");
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_book = new FuzzBook;
    std::atexit([] { delete g_book; });
    std::string path = test::WriteBook(g_book->Folder.File("fuzz.book"),
        {
            { "/index.html", test::TextBytes("<p>index</p>") },
            { "/new folder/a.gif", test::PatternBytes(300, 1) },
            { "/twice.txt", test::TextBytes("one") },
            { "/twicf.txt", test::TextBytes("two") },
            { "/\xe9t\xe9.css", test::TextBytes("p{}") },
            { "/empty", {} },
            { "/big.avi", test::PatternBytes(SmallLargeEntryThreshold + 2000, 2) },
            { "/search.html", test::TextBytes("<p>search</p>") },
            { "/style.css", test::TextBytes("p{}") },
            { "/odd?v=1.html", test::TextBytes("odd") },
        });
    test::RewriteStoredPath(path, "/twicf.txt", "/twice.txt");
    g_book->OpenedBook = OpenBook(path);
    g_book->Handler = std::make_unique<RequestHandler>(g_book->OpenedBook);
    g_book->Handler->SetLargeEntryThreshold(SmallLargeEntryThreshold);
    for (size_t i = 0; i < g_book->OpenedBook.EntryCount(); ++i) {
        EntryStream body = ReadEntryToStream(g_book->OpenedBook, i);
        g_book->Bodies.emplace_back(body.begin(), body.end());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view received(reinterpret_cast<const char*>(data), size);

    std::string decoded = UnescapePath(RequestLinePath(RequestText(received)));
    Require(decoded.size() <= 252, "UnescapePath gave more than 252 characters");
    Require(decoded.find('%') == std::string::npos, "UnescapePath left a % in the path");
    int kind = ContentKindOf(LowerCaseSingleByte(decoded));
    Require((kind >= 1 && kind <= LastContentKind) || kind == UnknownContentKind, "content kind out of range");

    CheckAnswer(received);
    CheckGathering(received);
    return 0;
}
