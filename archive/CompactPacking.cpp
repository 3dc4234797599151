#include "CompactPacking.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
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

std::vector<uint8_t> TrainOnEntries(const std::vector<EntryToPack>& entries, const std::vector<size_t>& candidates,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry)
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
    return TrainDictionary(spans, capacity);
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
    std::vector<uint8_t> dictionary = TrainOnEntries(entries, candidates, readEntry);

    struct Outcome {
        std::vector<uint8_t> Frame;
        bool WithDictionary = false;
        // For judged entries: the frame's size without the dictionary.
        uint64_t WithoutSize = 0;
        uint64_t OwnSize = 0;
    };
    std::vector<Outcome> outcomes(candidates.size());
    bool haveDictionary = !dictionary.empty();
    std::mutex compressorsLock;
    std::vector<std::unique_ptr<EntryCompressor>> idle;
    auto takeCompressor = [&] {
        std::lock_guard guard(compressorsLock);
        if (idle.empty())
            return std::make_unique<EntryCompressor>(dictionary, EntrySettings);
        auto compressor = std::move(idle.back());
        idle.pop_back();
        return compressor;
    };
    auto giveBack = [&](std::unique_ptr<EntryCompressor> compressor) {
        std::lock_guard guard(compressorsLock);
        idle.push_back(std::move(compressor));
    };

    ForEachInParallel(
        candidates.size(),
        [&](size_t k) {
            std::vector<uint8_t> bytes = readEntry(candidates[k]);
            auto compressor = takeCompressor();
            Outcome& outcome = outcomes[k];
            outcome.OwnSize = bytes.size();
            outcome.Frame = compressor->Compress(bytes, haveDictionary);
            outcome.WithDictionary = haveDictionary;
            if (haveDictionary && k % JudgingStride == 0)
                outcome.WithoutSize = compressor->Compress(bytes, false).size();
            giveBack(std::move(compressor));
        },
        [&](size_t k) { entryDone(entries[candidates[k]].Size); });

    std::vector<uint8_t> storedDictionary;
    if (haveDictionary) {
        // The book holds the dictionary compressed: it is made of the book's
        // own text and shrinks about fivefold.
        storedDictionary = EntryCompressor({}, CompressionSettings {}).Compress(dictionary, false);
        // The dictionary stays when, judged on every eighth entry, it saves
        // more than it takes.
        uint64_t with = 0;
        uint64_t without = 0;
        uint64_t judged = 0;
        uint64_t all = 0;
        for (size_t k = 0; k < outcomes.size(); ++k) {
            all += outcomes[k].OwnSize;
            if (k % JudgingStride == 0) {
                with += outcomes[k].Frame.size();
                without += outcomes[k].WithoutSize;
                judged += outcomes[k].OwnSize;
            }
        }
        double saving = judged > 0 ? (static_cast<double>(without) - static_cast<double>(with)) * static_cast<double>(all)
                / static_cast<double>(judged)
                                   : 0.0;
        if (saving <= static_cast<double>(storedDictionary.size())) {
            dictionary.clear();
            haveDictionary = false;
            ForEachInParallel(
                candidates.size(),
                [&](size_t k) {
                    std::vector<uint8_t> bytes = readEntry(candidates[k]);
                    auto compressor = takeCompressor();
                    outcomes[k].Frame = compressor->Compress(bytes, false);
                    outcomes[k].WithDictionary = false;
                    giveBack(std::move(compressor));
                },
                [](size_t) {});
        }
    }

    bool dictionaryUsed = false;
    for (size_t k = 0; k < candidates.size(); ++k) {
        Outcome& outcome = outcomes[k];
        // Kept compressed only when that saves something worth a decompression.
        if (outcome.Frame.size() + outcome.OwnSize / 64 >= outcome.OwnSize)
            continue;
        PackedEntry& packed = result.Entries[candidates[k]];
        packed.Storage = outcome.WithDictionary ? StoredAs::ZstdWithDictionary : StoredAs::Zstd;
        packed.Frame = std::move(outcome.Frame);
        dictionaryUsed = dictionaryUsed || outcome.WithDictionary;
    }
    if (dictionaryUsed) {
        result.Dictionaries.push_back(std::move(dictionary));
        result.StoredDictionaries.push_back(std::move(storedDictionary));
    }
    // Entries sharing another's bytes are reported done with the entries compressed.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (sameAs[i] != SIZE_MAX)
            entryDone(entries[i].Size);
    }
    return result;
}

}
