// Prints the unscrambling speed next to memcpy and the plain byte loop, all
// measured in this run, and the time to open a book of 10,000 entries.

#include "Book.h"
#include "BookWriter.h"
#include "ScrambleKey.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in seconds per pass: the least disturbed figure.
double BestSeconds(int rounds, const std::function<void()>& pass)
{
    // Starting above any real pass makes the first round replace it; with zero rounds this 1e9
    // itself would come back.
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        pass();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Storing a byte of the result in a volatile after each pass obliges the compiler to carry out the
// copying or unscrambling that produced it.
volatile uint8_t Sink;

void MeasureUnscrambling()
{
    const size_t size = 64u << 20;
    // Both buffers are filled here, which also touches their memory, so the first timed pass does
    // not pay for mapping it in.
    std::vector<uint8_t> source(size, 0x5A), target(size, 0);
    auto key = quire::ScrambleKey::FromSeed(42);
    const double gb = static_cast<double>(size) / 1e9;

    double copy = BestSeconds(5, [&] { std::memcpy(target.data(), source.data(), size); Sink = target[size / 2]; });
    // Each pass works on what the pass before left in target. Nothing checks the bytes; this and
    // the byte loop get the same key, mode and size, so their times compare directly.
    double fast = BestSeconds(5, [&] {
        quire::UnscrambleBuffer(key, quire::ScrambleMode::Data, target.data(), size);
        Sink = target[size / 2];
    });
    double loop = BestSeconds(3, [&] {
        quire::UnscrambleBufferByteLoop(key, quire::ScrambleMode::Data, target.data(), size);
        Sink = target[size / 2];
    });
    std::printf("unscramble 64 MiB in place:\n");
    std::printf("  memcpy             %7.2f GB/s\n", gb / copy);
    // The ratio divides times, not speeds: 0.02 s against memcpy's 0.01 s prints 2.00x, while the
    // GB/s column halves.
    std::printf("  UnscrambleBuffer   %7.2f GB/s  (%.2fx the time of memcpy)\n", gb / fast, fast / copy);
    std::printf("  plain byte loop    %7.2f GB/s  (%.2fx the time of memcpy)\n", gb / loop, loop / copy);
}

void MeasureOpening()
{
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/quire-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    std::string path = std::string(dir) + "/book";
    quire::BookWriter writer(42);
    writer.SetViewer(std::vector<uint8_t>(200000, 0), "bench viewer");
    writer.SetOption("StartPage", "/index.html");
    writer.SetOption("WindowTitle", "Ten thousand pages");
    for (int i = 0; i < 10000; ++i)
        writer.AddEntry({ "/pages/page" + std::to_string(i) + ".html", std::vector<uint8_t>(100, 'x') });
    writer.Write(path);

    // Allocated once outside the timed pass and lent to every OpenBook call, so making the buffer
    // does not count as opening time.
    std::vector<uint8_t> workBuffer(quire::WindowSize);
    size_t entries = 0;
    double seconds = BestSeconds(20, [&] { entries = quire::OpenBook(path, workBuffer).EntryCount(); });
    std::printf("open a book of %zu entries (window read, search, options, file table): %.2f ms\n", entries,
        seconds * 1e3);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(dir);
}

}

int main()
{
    MeasureUnscrambling();
    MeasureOpening();
    return 0;
}
