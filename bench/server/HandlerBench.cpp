// The request handling in process, without sockets: the cost of answering a
// 10 KB page from a 5-entry book and from a 50,000-entry book, next to the
// linear pass over the file table that the index replaces.

#include "BookWriter.h"
#include "CodePage.h"
#include "RequestHandler.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace quire;

namespace {

std::vector<uint8_t> Page()
{
    return std::vector<uint8_t>(10240, 'p');
}

// Keeps the path beside the opened book so that main can find the temporary folder to delete.
struct BenchBook {
    std::string Path;
    Book Opened;
};

std::unique_ptr<BenchBook> MakeBook(size_t entries)
{
    auto book = std::make_unique<BenchBook>();
    char folder[] = "/tmp/quire-handler-bench-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    book->Path = std::string(folder) + "/book";
    BookWriter writer(3);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "bench viewer");
    std::vector<uint8_t> small(100, 's');
    for (size_t i = 0; i + 1 < entries; ++i)
        writer.AddEntry(PackEntry { "/p/" + std::to_string(i) + ".html", small });
    writer.AddEntry(PackEntry { "/p/last.html", Page() });
    writer.Write(book->Path);
    book->Opened = OpenBook(book->Path);
    return book;
}

// The first call builds both books, whichever was asked for, and later calls reuse them. Callers
// fetch their book before the timed loop, so this cost stays out of the figures. Any count other
// than 5 gets the large book.
BenchBook& BookOf(size_t entries)
{
    static std::unique_ptr<BenchBook> five = MakeBook(5);
    static std::unique_ptr<BenchBook> many = MakeBook(50000);
    return entries == 5 ? *five : *many;
}

// The port in the Host line matches the one HandleRequest gives to SetServedPort; change the two
// together.
const std::string Request = "GET /p/last.html HTTP/1.1\r\nHost: 127.0.0.1:20000\r\nAccept: */*\r\n\r\n";

void HandleRequest(benchmark::State& state)
{
    // The handler is made once per run, outside the loop, so only Handle is timed and not the
    // setup.
    RequestHandler handler(BookOf(static_cast<size_t>(state.range(0))).Opened);
    handler.SetServedPort(20000);
    for (auto _ : state) {
        Answer answer = handler.Handle(Request);
        benchmark::DoNotOptimize(answer.Bytes.data());
    }
}
// Each Arg reaches the function as state.range(0) and picks the book there.
BENCHMARK(HandleRequest)->Arg(5)->Arg(50000);

// Only the lookup: the index against a pass over every stored path.
void LookupWithIndex(benchmark::State& state)
{
    const Book& book = BookOf(static_cast<size_t>(state.range(0))).Opened;
    // Built before the loop, so only First is timed; BuildIndex below measures the construction.
    EntryIndex index(book.Files);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.First("/p/last.html"));
}
BENCHMARK(LookupWithIndex)->Arg(5)->Arg(50000);

void LookupWithLinearPass(benchmark::State& state)
{
    const Book& book = BookOf(static_cast<size_t>(state.range(0))).Opened;
    std::string path = "/p/last.html";
    for (auto _ : state) {
        size_t found = 0;
        // There is no early exit on a match, so each pass compares every stored path and its cost
        // does not depend on where the page stands.
        for (size_t i = 0; i < book.EntryCount(); ++i) {
            if (book.Files.EntryPaths[i] == path)
                found = i;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(LookupWithLinearPass)->Arg(5)->Arg(50000);

void BuildIndex(benchmark::State& state)
{
    const Book& book = BookOf(50000).Opened;
    for (auto _ : state) {
        EntryIndex index(book.Files);
        benchmark::DoNotOptimize(&index);
    }
}
BENCHMARK(BuildIndex)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a filter ran no benchmark that needs a book, BookOf builds both here just to have them
    // removed. The parent of each path is the folder mkdtemp made, so the book goes with it.
    for (size_t entries : { size_t { 5 }, size_t { 50000 } })
        std::filesystem::remove_all(std::filesystem::path(BookOf(entries).Path).parent_path());
    return 0;
}
