// libFuzzer target for the request handling: any bytes may arrive on a
// connection. Besides not crashing, every answer must be the one a plain
// linear pass over the file table gives.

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
};

FuzzBook* g_book = nullptr;

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "request fuzzer: %s\n", what);
        std::abort();
    }
}

std::string ExpectedAnswer(std::string_view received, bool& streamed)
{
    streamed = false;
    const Book& book = g_book->OpenedBook;
    std::string lowered = LowerCaseSingleByte(UnescapePath(RequestLinePath(RequestText(received))));
    int kind = ContentKindOf(lowered);
    std::string expected;
    bool served = false;
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        if (book.Files.EntryPaths[i] != lowered)
            continue;
        expected += EntryResponseHeaders(kind, book.Sizes[i]);
        if (IsLargeEntry(book.Sizes[i])) {
            streamed = true;
            return expected;
        }
        EntryStream body = ReadEntryToStream(book, i);
        expected.append(body.begin(), body.end());
        served = true;
    }
    if (!served && received.size() > SilentNotFoundLength)
        expected += NotFoundResponse();
    return expected;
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view received(reinterpret_cast<const char*>(data), size);

    std::string decoded = UnescapePath(RequestLinePath(RequestText(received)));
    Require(decoded.size() <= 252, "UnescapePath gave more than 252 characters");
    Require(decoded.find('%') == std::string::npos, "UnescapePath left a % in the path");
    int kind = ContentKindOf(LowerCaseSingleByte(decoded));
    Require((kind >= 1 && kind <= 20) || kind == 60, "content kind out of range");

    Answer answer = g_book->Handler->Handle(received);
    Require(answer.ShortRead == (size < ShortReadLength), "short-read rule broken");
    if (answer.ShortRead) {
        Require(answer.Bytes.empty() && !answer.Stream, "a short read sent something");
        return 0;
    }
    Require(!answer.ReadFailed, "an entry of an intact book could not be read");
    bool streamed = false;
    std::string expected = ExpectedAnswer(received, streamed);
    Require(std::string(answer.Bytes.begin(), answer.Bytes.end()) == expected, "answer differs from the linear pass");
    Require(streamed == static_cast<bool>(answer.Stream), "large entry not handed to a stream");
    if (answer.Stream)
        Require(answer.Stream->Remaining() == 1500001, "stream does not hold the whole entry");
    return 0;
}
