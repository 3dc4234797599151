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

std::vector<std::vector<uint8_t>> TrainOnEntries(const std::vector<EntryToPack>& entries,
    const std::vector<size_t>& candidates, const std::function<std::vector<uint8_t>(size_t)>& readEntry)
{
    uint64_t total = 0;
    for (size_t i : candidates)
        total += std::min<uint64_t>(entries[i].Size, LargestSample);
    if (total < SmallestTrainingSet || candidates.size() < FewestSamples)
        return {};
    // Every stride-th candidate, so a large book is sampled all through.
    size_t stride = static_cast<size_t>((total + TrainingBudget - 1) / TrainingBudget);
    std::vector<std::vector<uint8_t>> samples;
    uint64_t sampled = 0;
    for (size_t k = 0; k < candidates.size(); k += stride) {
        std::vector<uint8_t> bytes = readEntry(candidates[k]);
        bytes.resize(std::min(bytes.size(), LargestSample));
        sampled += bytes.size();
        samples.push_back(std::move(bytes));
    }
    std::vector<std::span<const uint8_t>> spans(samples.begin(), samples.end());
    size_t capacity = std::clamp<size_t>(static_cast<size_t>(sampled / DictionaryShare), SmallestDictionary, LargestDictionary);
    return TrainDictionaries(spans, capacity);
}

// Of the dictionaries trained for these candidates, the one to keep.
std::vector<uint8_t> ChooseDictionary(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry, CompressorPool& pool,
    std::vector<std::vector<uint8_t>> trained)
{
    if (trained.size() < 2)
        return trained.empty() ? std::vector<uint8_t> {} : std::move(trained.front());
    // The one that takes least, itself stored and every eighth entry
    // compressed with it (fewer on large sets).
    uint64_t all = 0;
    for (size_t i : candidates)
        all += entries[i].Size;
    size_t judgingStride = std::max<size_t>(JudgingStride, static_cast<size_t>((all + JudgingBudget - 1) / JudgingBudget));
    std::vector<size_t> judged;
    for (size_t k : JudgedPlaces(candidates.size(), judgingStride))
        judged.push_back(candidates[k]);
    size_t best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (size_t d = 0; d < trained.size(); ++d) {
        CompressionDictionary ready(trained[d], EntrySettings.Level);
        std::vector<uint64_t> sizes(judged.size());
        ForEachInParallel(
            judged.size(),
            [&](size_t j) {
                std::vector<uint8_t> bytes = readEntry(judged[j]);
                auto compressor = pool.Take();
                sizes[j] = compressor->Compress(bytes, &ready).size();
                pool.GiveBack(std::move(compressor));
            },
            [](size_t) {});
        uint64_t cost = EntryCompressor({}, CompressionSettings {}).Compress(trained[d], false).size();
        for (uint64_t size : sizes)
            cost += size;
        if (cost < bestCost) {
            best = d;
            bestCost = cost;
        }
    }
    return std::move(trained[best]);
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

// The first part of an entry's path: its top folder, or empty for an entry
// at the top.
std::string_view TopFolder(const std::string& path)
{
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    size_t slash = path.find('/', start);
    if (slash == std::string::npos)
        return {};
    return std::string_view(path).substr(start, slash - start);
}

struct FolderDictionary {
    std::vector<uint8_t> Dictionary;
    std::unique_ptr<CompressionDictionary> Ready;
    // The candidates (by their place among them) it is for.
    std::vector<size_t> Members;
    double Saving = 0;
};

// Sets whose folders are sites of their own (a library's reference beside
// another's, each page in its own frame) compress better when such a folder
// has a dictionary of its own: one trained on the whole set favours the
// largest folder. A folder's dictionary stays when, judged on every eighth
// of its entries against the book's dictionary, it saves more than it
// takes stored (by a quarter more, as the sample may flatter it); at
// most the largest savings the table has room for.
std::vector<FolderDictionary> FolderDictionaries(const std::vector<EntryToPack>& entries,
    const std::vector<size_t>& candidates, const std::function<std::vector<uint8_t>(size_t)>& readEntry,
    const CompressionDictionary& shared, CompressorPool& pool)
{
    std::map<std::string_view, std::vector<size_t>> folders;
    for (size_t k = 0; k < candidates.size(); ++k)
        folders[TopFolder(entries[candidates[k]].Path)].push_back(k);
    std::vector<FolderDictionary> earning;
    if (folders.size() < 2)
        return earning;
    uint64_t everything = 0;
    for (size_t i : candidates)
        everything += entries[i].Size;
    std::vector<const std::vector<size_t>*> tried;
    std::vector<std::vector<size_t>> triedIndices;
    for (auto& [name, members] : folders) {
        std::vector<size_t> indices;
        uint64_t folderBytes = 0;
        for (size_t k : members) {
            indices.push_back(candidates[k]);
            folderBytes += entries[candidates[k]].Size;
        }
        // The book's dictionary is mostly this folder's already.
        if (folderBytes * 2 > everything)
            continue;
        tried.push_back(&members);
        triedIndices.push_back(std::move(indices));
    }
    // Each training runs on one thread, so the folders train side by side.
    std::vector<std::vector<std::vector<uint8_t>>> trained(tried.size());
    ForEachInParallel(
        tried.size(), [&](size_t f) { trained[f] = TrainOnEntries(entries, triedIndices[f], readEntry); }, [](size_t) {});
    for (size_t f = 0; f < tried.size(); ++f) {
        const std::vector<size_t>& members = *tried[f];
        std::vector<uint8_t> dictionary = ChooseDictionary(entries, triedIndices[f], readEntry, pool, std::move(trained[f]));
        if (dictionary.empty())
            continue;
        auto ready = std::make_unique<CompressionDictionary>(dictionary, EntrySettings.Level);
        std::vector<size_t> judged;
        uint64_t all = 0;
        for (size_t m = 0; m < members.size(); ++m)
            all += entries[candidates[members[m]]].Size;
        size_t judgingStride = std::max<size_t>(JudgingStride, static_cast<size_t>((all + JudgingBudget - 1) / JudgingBudget));
        for (size_t m : JudgedPlaces(members.size(), judgingStride))
            judged.push_back(candidates[members[m]]);
        std::vector<uint64_t> withOwn(judged.size());
        std::vector<uint64_t> withShared(judged.size());
        std::vector<uint64_t> sizes(judged.size());
        ForEachInParallel(
            judged.size(),
            [&](size_t j) {
                std::vector<uint8_t> bytes = readEntry(judged[j]);
                auto compressor = pool.Take();
                sizes[j] = bytes.size();
                withOwn[j] = compressor->Compress(bytes, ready.get()).size();
                withShared[j] = compressor->Compress(bytes, &shared).size();
                pool.GiveBack(std::move(compressor));
            },
            [](size_t) {});
        uint64_t own = 0;
        uint64_t other = 0;
        uint64_t judgedBytes = 0;
        for (size_t j = 0; j < judged.size(); ++j) {
            own += withOwn[j];
            other += withShared[j];
            judgedBytes += sizes[j];
        }
        double saving = Saving(own, other, judgedBytes, all);
        size_t stored = EntryCompressor({}, CompressionSettings {}).Compress(dictionary, false).size();
        // Judged on a sample, a saving just above the cost may be none.
        if (saving <= static_cast<double>(stored) * 5 / 4)
            continue;
        earning.push_back({ std::move(dictionary), std::move(ready), members, saving - static_cast<double>(stored) });
    }
    // Largest saving first; folders stay in name order among equals.
    std::stable_sort(earning.begin(), earning.end(),
        [](const FolderDictionary& a, const FolderDictionary& b) { return a.Saving > b.Saving; });
    if (earning.size() > MaxDictionaries - 1)
        earning.resize(MaxDictionaries - 1);
    // In the order their folders first come, as the book lists its entries.
    std::stable_sort(earning.begin(), earning.end(),
        [&](const FolderDictionary& a, const FolderDictionary& b) { return a.Members.front() < b.Members.front(); });
    return earning;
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

    // The book's dictionary first, then those of the folders that earn one.
    std::vector<std::vector<uint8_t>> dictionaries;
    std::vector<std::unique_ptr<CompressionDictionary>> ready;
    // For every candidate, which of the dictionaries it is compressed with.
    std::vector<size_t> chosen(candidates.size(), 0);
    CompressorPool pool;
    std::vector<uint8_t> shared = ChooseDictionary(entries, candidates, readEntry, pool, TrainOnEntries(entries, candidates, readEntry));
    if (!shared.empty()) {
        ready.push_back(std::make_unique<CompressionDictionary>(shared, EntrySettings.Level));
        dictionaries.push_back(std::move(shared));
        std::vector<FolderDictionary> folders = FolderDictionaries(entries, candidates, readEntry, *ready[0], pool);
        for (FolderDictionary& folder : folders) {
            for (size_t k : folder.Members)
                chosen[k] = dictionaries.size();
            ready.push_back(std::move(folder.Ready));
            dictionaries.push_back(std::move(folder.Dictionary));
        }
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
