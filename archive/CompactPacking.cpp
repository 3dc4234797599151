#include "CompactPacking.h"

#include "CompactTable.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <mutex>
#include <thread>

namespace quire {

namespace {

// Larger entries are stored as they are: compressing one means holding it whole.
constexpr uint64_t LargestCompressedEntry = uint64_t { 256 } << 20;
// What the dictionary is trained on, at most, and what each sample gives.
constexpr uint64_t TrainingBudget = 32 << 20;
constexpr size_t LargestSample = 128 * 1024;
// Stored compressed, a dictionary costs about a fifth of its size, and on
// large sets a larger one keeps paying for itself up to about 1 MiB.
constexpr size_t LargestDictionary = 1024 * 1024;
constexpr size_t SmallestDictionary = 16 * 1024;
// Where a book's pages share far more than their frame, its dictionary grows
// past that, up to this, while growing makes the book smaller (readers take
// up to 16 MiB).
constexpr size_t LargestGrownDictionary = 8 << 20;
// The dictionary's size as a share of what it is trained on.
constexpr uint64_t DictionaryShare = 32;
// Below this much compressible text a dictionary costs more than it saves.
constexpr uint64_t SmallestTrainingSet = 256 * 1024;
constexpr size_t FewestSamples = 16;
// Every this-many-th compressible entry is also compressed without the
// dictionary, to judge whether the dictionary pays for itself.
constexpr size_t JudgingStride = 8;
// Choosing between dictionaries judges at most about this much.
constexpr uint64_t JudgingBudget = 2 << 20;

// Entries go in as bare frames: the table says which are compressed and
// with which dictionary, so zstd's magic number and dictionary ID would
// only repeat it in every entry.
constexpr CompressionSettings EntrySettings { 19, FrameKind::Bare };

constexpr const char* StoredKinds[] = { "jpg", "jpeg", "png", "gif", "webp", "avif", "heic", "jxl", "mp4", "m4v",
    "m4a", "mp3", "webm", "mkv", "mov", "ogg", "ogv", "oga", "opus", "flac", "aac", "pdf", "woff", "woff2", "zip", "gz",
    "tgz", "bz2", "xz", "zst", "7z", "rar", "jar", "epub", "docx", "xlsx", "pptx", "odt", "ods", "odp" };

std::string LastExtension(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

// Runs work(i) for every i below count on a few threads, the caller's
// among them; afterDone(i) runs on the caller's thread only. The first
// exception stops the rest and is thrown again here.
void ForEachInParallel(size_t count, const std::function<void(size_t)>& work, const std::function<void(size_t)>& afterDone)
{
    std::atomic<size_t> next { 0 };
    std::mutex lock;
    std::exception_ptr failure;
    std::vector<size_t> finished;
    auto worker = [&](bool caller) {
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (failure)
                    return;
            }
            size_t i = next++;
            if (i >= count)
                return;
            try {
                work(i);
            } catch (...) {
                std::lock_guard guard(lock);
                if (!failure)
                    failure = std::current_exception();
                return;
            }
            std::vector<size_t> done;
            {
                std::lock_guard guard(lock);
                finished.push_back(i);
                if (caller)
                    done.swap(finished);
            }
            for (size_t d : done)
                afterDone(d);
        }
    };
    unsigned helpers = std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t)
        threads.emplace_back(worker, false);
    worker(true);
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    for (size_t d : finished)
        afterDone(d);
}

// One place in every `stride`, a step further into each stretch than in the
// one before: the dictionaries were trained on every n-th entry, and judged
// entries must be as often among those as the others are.
std::vector<size_t> JudgedPlaces(size_t count, size_t stride)
{
    std::vector<size_t> places;
    for (size_t j = 0; j * stride < count; ++j) {
        size_t place = j * stride + j % stride;
        if (place < count)
            places.push_back(place);
    }
    return places;
}

// Compressors for the threads at work, each reused from one entry to the next.
class CompressorPool {
public:
    std::unique_ptr<EntryCompressor> Take()
    {
        std::lock_guard guard(m_lock);
        if (m_idle.empty())
            return std::make_unique<EntryCompressor>(std::span<const uint8_t> {}, EntrySettings);
        auto compressor = std::move(m_idle.back());
        m_idle.pop_back();
        return compressor;
    }
    void GiveBack(std::unique_ptr<EntryCompressor> compressor)
    {
        std::lock_guard guard(m_lock);
        m_idle.push_back(std::move(compressor));
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<EntryCompressor>> m_idle;
};

// What a dictionary is trained on: the first bytes of every stride-th
// candidate, so a large book is sampled all through.
struct TrainingSet {
    std::vector<std::vector<uint8_t>> Samples;
    uint64_t Sampled = 0;
    std::vector<std::span<const uint8_t>> Spans() const { return { Samples.begin(), Samples.end() }; }
    size_t Capacity() const
    {
        return std::clamp<size_t>(static_cast<size_t>(Sampled / DictionaryShare), SmallestDictionary, LargestDictionary);
    }
};

// Empty when the candidates are too few or too small for a dictionary.
TrainingSet SampleForTraining(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry)
{
    TrainingSet set;
    uint64_t total = 0;
    for (size_t i : candidates)
        total += std::min<uint64_t>(entries[i].Size, LargestSample);
    if (total < SmallestTrainingSet || candidates.size() < FewestSamples)
        return set;
    size_t stride = static_cast<size_t>((total + TrainingBudget - 1) / TrainingBudget);
    for (size_t k = 0; k < candidates.size(); k += stride) {
        std::vector<uint8_t> bytes = readEntry(candidates[k]);
        bytes.resize(std::min(bytes.size(), LargestSample));
        set.Sampled += bytes.size();
        set.Samples.push_back(std::move(bytes));
    }
    return set;
}

// What the candidates would take with this dictionary, itself included:
// the judged entries compressed with it, scaled to all the candidates.
class DictionaryJudge {
public:
    DictionaryJudge(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
        const std::function<std::vector<uint8_t>(size_t)>& readEntry, CompressorPool& pool)
        : m_readEntry(readEntry)
        , m_pool(pool)
    {
        for (size_t i : candidates)
            m_all += entries[i].Size;
        size_t stride = std::max<size_t>(JudgingStride, static_cast<size_t>((m_all + JudgingBudget - 1) / JudgingBudget));
        for (size_t k : JudgedPlaces(candidates.size(), stride)) {
            m_judged.push_back(candidates[k]);
            m_judgedBytes += entries[candidates[k]].Size;
        }
    }

    double Cost(const std::vector<uint8_t>& dictionary)
    {
        CompressionDictionary ready(dictionary, EntrySettings.Level);
        std::vector<uint64_t> sizes(m_judged.size());
        ForEachInParallel(
            m_judged.size(),
            [&](size_t j) {
                std::vector<uint8_t> bytes = m_readEntry(m_judged[j]);
                auto compressor = m_pool.Take();
                sizes[j] = compressor->Compress(bytes, &ready).size();
                m_pool.GiveBack(std::move(compressor));
            },
            [](size_t) {});
        uint64_t compressed = 0;
        for (uint64_t size : sizes)
            compressed += size;
        double scale = m_judgedBytes == 0 ? 1.0 : static_cast<double>(m_all) / static_cast<double>(m_judgedBytes);
        uint64_t stored = EntryCompressor({}, CompressionSettings {}).Compress(dictionary, false).size();
        return static_cast<double>(stored) + static_cast<double>(compressed) * scale;
    }

private:
    const std::function<std::vector<uint8_t>(size_t)>& m_readEntry;
    CompressorPool& m_pool;
    std::vector<size_t> m_judged;
    uint64_t m_all = 0;
    uint64_t m_judgedBytes = 0;
};

// Of the dictionaries trained for these candidates, the one to keep.
std::vector<uint8_t> ChooseDictionary(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry, CompressorPool& pool,
    std::vector<std::vector<uint8_t>> trained)
{
    if (trained.size() < 2)
        return trained.empty() ? std::vector<uint8_t> {} : std::move(trained.front());
    DictionaryJudge judge(entries, candidates, readEntry, pool);
    size_t best = 0;
    double bestCost = 0;
    for (size_t d = 0; d < trained.size(); ++d) {
        double cost = judge.Cost(trained[d]);
        if (d == 0 || cost < bestCost) {
            best = d;
            bestCost = cost;
        }
    }
    return std::move(trained[best]);
}

// The book's dictionary. Where pages share much more than their frame (a
// reference whose pages repeat the same lists and sidebars), a dictionary
// far larger than the usual share keeps paying: SQLite's pages take 0.3 MB
// less with a 2 MiB one. So the best of the usual candidates is doubled,
// with 1 KB segments, as long as that makes the book smaller.
std::vector<uint8_t> BookDictionary(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry, CompressorPool& pool)
{
    TrainingSet set = SampleForTraining(entries, candidates, readEntry);
    if (set.Samples.empty())
        return {};
    auto spans = set.Spans();
    std::vector<uint8_t> best
        = ChooseDictionary(entries, candidates, readEntry, pool, TrainDictionaries(spans, set.Capacity()));
    if (best.empty())
        return best;
    DictionaryJudge judge(entries, candidates, readEntry, pool);
    double bestCost = judge.Cost(best);
    for (size_t capacity = set.Capacity() * 2; capacity <= LargestGrownDictionary && capacity * 4 <= set.Sampled;
         capacity *= 2) {
        std::vector<uint8_t> larger = TrainWithLongSegments(spans, capacity);
        if (larger.size() <= best.size())
            break;
        double cost = judge.Cost(larger);
        if (cost >= bestCost)
            break;
        best = std::move(larger);
        bestCost = cost;
    }
    return best;
}

// For every entry, the first earlier entry with the very same bytes, or
// SIZE_MAX. Only entries that share their size with another are read: first
// for a hash, then, where size and hash agree, compared byte for byte.
std::vector<size_t> FindDuplicates(const std::vector<EntryToPack>& entries,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry)
{
    std::vector<size_t> sameAs(entries.size(), SIZE_MAX);
    std::unordered_map<uint64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Size > 0 && entries[i].Size <= LargestCompressedEntry)
            bySize[entries[i].Size].push_back(i);
    }
    std::vector<size_t> suspects;
    for (auto& [size, indices] : bySize) {
        if (indices.size() > 1)
            suspects.insert(suspects.end(), indices.begin(), indices.end());
    }
    if (suspects.empty())
        return sameAs;
    std::sort(suspects.begin(), suspects.end());
    std::vector<uint64_t> hashes(suspects.size());
    ForEachInParallel(
        suspects.size(),
        [&](size_t k) {
            std::vector<uint8_t> bytes = readEntry(suspects[k]);
            hashes[k] = std::hash<std::string_view> {}(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        },
        [](size_t) {});
    // In entry order, so the entry that holds the bytes is always the first.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> holders;
    for (size_t k = 0; k < suspects.size(); ++k) {
        size_t i = suspects[k];
        auto& earlier = holders[{ entries[i].Size, hashes[k] }];
        std::vector<uint8_t> bytes;
        for (size_t j : earlier) {
            if (bytes.empty())
                bytes = readEntry(i);
            if (readEntry(j) == bytes) {
                sameAs[i] = j;
                break;
            }
        }
        if (sameAs[i] == SIZE_MAX)
            earlier.push_back(i);
    }
    return sameAs;
}

// What a dictionary saves over all `all` bytes of its entries, judged on
// `judged` bytes of them that take `with` bytes compressed with it and
// `without` bytes compressed otherwise.
double Saving(uint64_t with, uint64_t without, uint64_t judged, uint64_t all)
{
    if (judged == 0)
        return 0.0;
    return (static_cast<double>(without) - static_cast<double>(with)) * static_cast<double>(all)
        / static_cast<double>(judged);
}

}

bool KindCompresses(const std::string& path)
{
    std::string extension = LastExtension(path);
    return std::find(std::begin(StoredKinds), std::end(StoredKinds), extension) == std::end(StoredKinds);
}

CompressedEntries CompressEntries(const std::vector<EntryToPack>& entries,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry, const std::function<void(uint64_t)>& entryDone)
{
    CompressedEntries result;
    result.Entries.resize(entries.size());
    std::vector<size_t> sameAs = FindDuplicates(entries, readEntry);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < entries.size(); ++i) {
        result.Entries[i].SameAs = sameAs[i];
        if (sameAs[i] == SIZE_MAX && entries[i].Size > 0 && entries[i].Size <= LargestCompressedEntry
            && KindCompresses(entries[i].Path))
            candidates.push_back(i);
    }

    // The book's dictionary, when it earns its place.
    std::vector<std::vector<uint8_t>> dictionaries;
    std::vector<std::unique_ptr<CompressionDictionary>> ready;
    // For every candidate, which of the dictionaries it is compressed with.
    std::vector<size_t> chosen(candidates.size(), 0);
    CompressorPool pool;
    std::vector<uint8_t> shared = BookDictionary(entries, candidates, readEntry, pool);
    if (!shared.empty()) {
        ready.push_back(std::make_unique<CompressionDictionary>(shared, EntrySettings.Level));
        dictionaries.push_back(std::move(shared));
    }

    struct Outcome {
        std::vector<uint8_t> Frame;
        bool WithDictionary = false;
        // For judged entries: the frame's size without a dictionary.
        uint64_t WithoutSize = 0;
        uint64_t OwnSize = 0;
    };
    std::vector<Outcome> outcomes(candidates.size());

    ForEachInParallel(
        candidates.size(),
        [&](size_t k) {
            std::vector<uint8_t> bytes = readEntry(candidates[k]);
            auto compressor = pool.Take();
            Outcome& outcome = outcomes[k];
            outcome.OwnSize = bytes.size();
            const CompressionDictionary* dictionary = ready.empty() ? nullptr : ready[chosen[k]].get();
            outcome.Frame = compressor->Compress(bytes, dictionary);
            outcome.WithDictionary = dictionary != nullptr;
            if (dictionary && k % JudgingStride == 0)
                outcome.WithoutSize = compressor->Compress(bytes, nullptr).size();
            pool.GiveBack(std::move(compressor));
        },
        [&](size_t k) { entryDone(entries[candidates[k]].Size); });

    // The book holds each dictionary compressed: it is made of the book's
    // own text and shrinks about fivefold. Each stays when, judged on every
    // eighth entry compressed with it, it saves more than it takes.
    std::vector<std::vector<uint8_t>> storedDictionaries;
    std::vector<bool> kept(dictionaries.size(), false);
    for (size_t d = 0; d < dictionaries.size(); ++d) {
        storedDictionaries.push_back(EntryCompressor({}, CompressionSettings {}).Compress(dictionaries[d], false));
        uint64_t with = 0;
        uint64_t without = 0;
        uint64_t judged = 0;
        uint64_t all = 0;
        for (size_t k = 0; k < outcomes.size(); ++k) {
            if (chosen[k] != d)
                continue;
            all += outcomes[k].OwnSize;
            if (k % JudgingStride == 0) {
                with += outcomes[k].Frame.size();
                without += outcomes[k].WithoutSize;
                judged += outcomes[k].OwnSize;
            }
        }
        kept[d] = Saving(with, without, judged, all) > static_cast<double>(storedDictionaries[d].size());
    }
    std::vector<size_t> unjudged;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (outcomes[k].WithDictionary && !kept[chosen[k]])
            unjudged.push_back(k);
    }
    ForEachInParallel(
        unjudged.size(),
        [&](size_t u) {
            size_t k = unjudged[u];
            std::vector<uint8_t> bytes = readEntry(candidates[k]);
            auto compressor = pool.Take();
            outcomes[k].Frame = compressor->Compress(bytes, nullptr);
            outcomes[k].WithDictionary = false;
            pool.GiveBack(std::move(compressor));
        },
        [](size_t) {});

    std::vector<bool> used(dictionaries.size(), false);
    for (size_t k = 0; k < candidates.size(); ++k) {
        Outcome& outcome = outcomes[k];
        // Kept compressed only when that saves something worth a decompression.
        if (outcome.Frame.size() + outcome.OwnSize / 64 >= outcome.OwnSize)
            continue;
        PackedEntry& packed = result.Entries[candidates[k]];
        packed.Storage = outcome.WithDictionary ? StoredAs::ZstdWithDictionary : StoredAs::Zstd;
        packed.Frame = std::move(outcome.Frame);
        if (outcome.WithDictionary)
            used[chosen[k]] = true;
    }
    // The book numbers only the dictionaries some entry uses, in their order.
    std::vector<uint8_t> number(dictionaries.size(), 0);
    for (size_t d = 0; d < dictionaries.size(); ++d) {
        if (!used[d])
            continue;
        number[d] = static_cast<uint8_t>(result.Dictionaries.size());
        result.Dictionaries.push_back(std::move(dictionaries[d]));
        result.StoredDictionaries.push_back(std::move(storedDictionaries[d]));
    }
    for (size_t k = 0; k < candidates.size(); ++k) {
        PackedEntry& packed = result.Entries[candidates[k]];
        if (packed.Storage == StoredAs::ZstdWithDictionary)
            packed.Dictionary = number[chosen[k]];
    }
    // Entries sharing another's bytes are reported done with the entries compressed.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (sameAs[i] != SIZE_MAX)
            entryDone(entries[i].Size);
    }
    return result;
}

}
