// libFuzzer target for the request handling: any bytes may arrive on a
// connection. Besides not crashing, every answer must be the one a plain
// linear pass over the file table gives, and every part sent for a Range
// header must be exactly those bytes of the entry, streamed ones included.

#include "ByteRange.h"
#include "CodePage.h"
#include "RequestHandler.h"
#include "RequestParsing.h"
#include "ResponseComposition.h"
#include "TestBook.h"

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

std::string ExpectedHeaders(int kind, int32_t size, const RangeDecision& part)
{
    switch (part.Verdict) {
    case RangeVerdict::Part:
        return PartialResponseHeaders(kind, part.First, part.Last, size);
    case RangeVerdict::Unsatisfiable:
        return UnsatisfiableRangeResponse(size);
    case RangeVerdict::WholeEntry:
        break;
    }
    return EntryResponseHeaders(kind, size);
}

std::string ExpectedAnswer(std::string_view received, StreamedPart& streamed)
{
    const Book& book = g_book->OpenedBook;
    std::string_view requestText = RequestText(received);
    std::string lowered = LowerCaseSingleByte(UnescapePath(RequestLinePath(requestText)));
    int kind = ContentKindOf(lowered);
    std::optional<std::string_view> range = RangeHeaderValue(requestText);
    std::string expected;
    bool served = false;
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        if (book.Files.EntryPaths[i] != lowered)
            continue;
        RangeDecision part = DecideRange(range, book.Sizes[i]);
        expected += ExpectedHeaders(kind, book.Sizes[i], part);
        std::string body = part.Verdict == RangeVerdict::Unsatisfiable ? std::string() : PartOf(g_book->Bodies[i], part);
        if (IsLargeEntry(book.Sizes[i])) {
            streamed.Streamed = part.Verdict != RangeVerdict::Unsatisfiable;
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

std::string Drain(EntryBodySource& stream)
{
    std::vector<uint8_t> bytes;
    while (stream.Remaining() > 0)
        stream.ReadInto(bytes, 256 * 1024);
    return std::string(bytes.begin(), bytes.end());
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
            { "/big.avi", test::PatternBytes(1500001, 2) },
        });
    test::RewriteStoredPath(path, "/twicf.txt", "/twice.txt");
    g_book->OpenedBook = OpenBook(path);
    g_book->Handler = std::make_unique<RequestHandler>(g_book->OpenedBook);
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

    Answer answer = g_book->Handler->Handle(received);
    Require(answer.ShortRead == (size < ShortReadLength), "short-read rule broken");
    if (answer.ShortRead) {
        Require(answer.Bytes.empty() && !answer.Stream, "a short read sent something");
        return 0;
    }
    Require(!answer.ReadFailed, "an entry of an intact book could not be read");
    StreamedPart streamed;
    std::string expected = ExpectedAnswer(received, streamed);
    Require(std::string(answer.Bytes.begin(), answer.Bytes.end()) == expected, "answer differs from the linear pass");
    Require(streamed.Streamed == static_cast<bool>(answer.Stream), "large entry not handed to a stream");
    if (answer.Stream) {
        Require(answer.Stream->Remaining() == streamed.Bytes.size(), "stream does not hold the part asked for");
        Require(Drain(*answer.Stream) == streamed.Bytes, "streamed body differs from the entry's bytes");
    }
    return 0;
}
