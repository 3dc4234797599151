// What the stored search index of a folder's pages weighs, part by part:
// indexes every page of each folder given as `quire pack` does, and prints
// the visible text's size, the stored index's size beside it, and each part
// of the stored form before and after compressing it on its own. Prints
// figures; asserts nothing.
//
//   search_index_size FOLDER...

#include "BookIndex.h"
#include "EntryCompression.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Megabytes(double bytes)
{
    return bytes / 1e6;
}

size_t CompressedSize(const std::string& bytes)
{
    quire::EntryCompressor compressor({}, quire::CompressionSettings { 19 });
    return compressor.Compress(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), false).size();
}

void Measure(const fs::path& folder)
{
    // Every file, as a book numbers its entries: the index names each page by its number.
    std::vector<fs::path> files;
    for (const auto& file : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
        if (file.is_regular_file())
            files.push_back(file.path());
    }
    std::sort(files.begin(), files.end());
    const std::vector<fs::path>& pages = files;
    quire::search::IndexBuilder builder;
    size_t htmlBytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string extension = pages[i].extension().string();
        if (extension != ".html" && extension != ".htm")
            continue;
        std::ifstream in(pages[i], std::ios::binary);
        std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        htmlBytes += html.size();
        builder.AddPage(i, "/" + fs::relative(pages[i], folder).generic_string(), html);
    }
    quire::search::BookIndex index = builder.Finish();
    double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    std::string stored = index.Stored();
    double storeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read back as a reader of the book does, pages all found where they should be.
    quire::search::BookIndex::StoredBook book;
    book.EntryCount = files.size();
    book.IsPage = [](size_t) { return true; };
    std::string whyNot;
    start = std::chrono::steady_clock::now();
    bool readBack = quire::search::BookIndex::FromStored(stored, book, whyNot).has_value();
    double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto text = static_cast<double>(index.TextBytes());
    std::printf("%s: %zu pages, %.1f MB of HTML, %.1f MB of visible text; %zu words on %zu word-pages\n",
        folder.c_str(), index.PageCount(), Megabytes(static_cast<double>(htmlBytes)), Megabytes(text), index.WordCount(),
        index.PostingCount());
    std::printf("  stored index: %.3f MB = %.1f%% of the text (built in %.1f s, compressed in %.1f s, %s in %.3f s)\n",
        Megabytes(static_cast<double>(stored.size())), 100.0 * static_cast<double>(stored.size()) / text, buildSeconds,
        storeSeconds, readBack ? "read back" : ("NOT read back: " + whyNot).c_str(), readSeconds);
    std::printf("  %-10s %12s %12s\n", "part", "raw MB", "alone, zstd");
    for (const auto& part : index.StoredParts()) {
        std::printf("  %-10s %12.3f %12.3f\n", part.Name.c_str(), Megabytes(static_cast<double>(part.Bytes.size())),
            Megabytes(static_cast<double>(CompressedSize(part.Bytes))));
    }
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_index_size FOLDER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        Measure(argv[i]);
    return 0;
}
