#pragma once

// The zstd side of compact books: each entry is one frame of its own, with
// or without the book's dictionary, so any entry reads without the others.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct ZSTD_CDict_s;
struct ZSTD_DCtx_s;
struct ZSTD_DDict_s;

namespace quire {

// How an entry's bytes are stored in a compact book.
enum class StoredAs : uint8_t {
    Plain = 0,
    Zstd = 1,
    ZstdWithDictionary = 2,
};

// A standard zstd frame, or a bare one: without zstd's magic number and
// without the dictionary's ID, both of which the book's table already
// tells. A bare frame keeps its content size and its checksum, so damage,
// a lying size and a wrong dictionary are still caught. The file table
// and the dictionaries are always standard frames.
enum class FrameKind : uint8_t {
    Standard,
    Bare,
};

// zstd's densest block (a run of one byte) turns 4 stored bytes into 128 KiB,
// so no honest entry declares more than this many times its stored size.
inline constexpr uint64_t MaxExpansion = 32768;

// The book's dictionary, ready for decompression; shared by every reader.
class DecompressionDictionary {
public:
    // Throws BookError when the bytes are no dictionary.
    explicit DecompressionDictionary(std::span<const uint8_t> bytes);
    ~DecompressionDictionary();
    DecompressionDictionary(const DecompressionDictionary&) = delete;
    DecompressionDictionary& operator=(const DecompressionDictionary&) = delete;

    const ZSTD_DDict_s* Get() const { return m_dictionary; }

private:
    ZSTD_DDict_s* m_dictionary = nullptr;
};

// Decompresses one whole frame into exactly out.size() bytes. A frame that
// is damaged, needs another dictionary, or gives more or fewer bytes than
// out holds throws BookError with what went wrong (the caller names the entry).
void DecompressWhole(std::span<const uint8_t> stored, const DecompressionDictionary*, std::span<uint8_t> out,
    FrameKind = FrameKind::Standard);

// The size a frame declares for itself, refusing one that declares more
// than largestSize or than its compressed bytes can hold.
uint64_t DeclaredFrameSize(std::span<const uint8_t> stored, uint64_t largestSize, FrameKind = FrameKind::Standard);

// Decompresses a frame that declares its own size, refusing one that
// declares more than largestSize.
std::vector<uint8_t> DecompressSized(std::span<const uint8_t> stored, const DecompressionDictionary*, uint64_t largestSize);

// Decompresses a frame piece by piece, never producing more than the
// declared size: what one entry may cost in memory is bounded by its pieces.
class FrameDecompressor {
public:
    FrameDecompressor(const DecompressionDictionary*, uint64_t declaredSize, FrameKind = FrameKind::Standard);
    ~FrameDecompressor();
    FrameDecompressor(const FrameDecompressor&) = delete;
    FrameDecompressor& operator=(const FrameDecompressor&) = delete;

    // Starts the frame again from its first byte.
    void Restart();
    // Feeds stored bytes from `input` (advancing `consumed`) and appends up
    // to out.size() bytes to out; gives back how many were produced. Throws
    // BookError on a damaged frame or one that runs past the declared size.
    size_t Decompress(std::span<const uint8_t> input, size_t& consumed, std::span<uint8_t> out);
    uint64_t Produced() const { return m_produced; }
    // True once the frame's end has been read.
    bool Finished() const { return m_finished; }

private:
    ZSTD_DCtx_s* m_context = nullptr;
    const DecompressionDictionary* m_dictionary;
    uint64_t m_declaredSize;
    FrameKind m_kind;
    uint64_t m_produced = 0;
    bool m_finished = false;
};

// Packing side. Both are deterministic: the same bytes give the same frames.
struct CompressionSettings {
    int Level = 19;
    FrameKind Frames = FrameKind::Standard;
};

// A dictionary of at most `capacity` bytes trained on every sample with
// 1 KB segments, without the search for a segment size; empty when the
// samples do not give one.
std::vector<uint8_t> TrainWithLongSegments(const std::vector<std::span<const uint8_t>>& samples, size_t capacity);
// Trains a dictionary of at most `capacity` bytes on the samples; empty when
// the samples do not give one.
std::vector<uint8_t> TrainDictionary(const std::vector<std::span<const uint8_t>>& samples, size_t capacity);
// The same dictionary, then, when training gives one, others trained on
// every sample: with the segment size found for the first, and with 1 KB
// segments. Which is smallest depends on the set, so the packer judges them.
std::vector<std::vector<uint8_t>> TrainDictionaries(const std::vector<std::span<const uint8_t>>& samples,
    size_t capacity);

// A dictionary ready for compression at one level; read-only once made, so
// several compressors on several threads share it.
class CompressionDictionary {
public:
    CompressionDictionary(std::span<const uint8_t> dictionary, int level);
    ~CompressionDictionary();
    CompressionDictionary(const CompressionDictionary&) = delete;
    CompressionDictionary& operator=(const CompressionDictionary&) = delete;

    const ZSTD_CDict_s* Get() const { return m_dictionary; }

private:
    ZSTD_CDict_s* m_dictionary = nullptr;
};

// Compresses with or without a dictionary, reusing its state between calls;
// one per thread.
class EntryCompressor {
public:
    EntryCompressor(std::span<const uint8_t> dictionary, CompressionSettings);
    ~EntryCompressor();
    EntryCompressor(const EntryCompressor&) = delete;
    EntryCompressor& operator=(const EntryCompressor&) = delete;

    bool HasDictionary() const { return m_hasDictionary; }
    // One frame holding `plain`, with its size declared in the frame header
    // and a checksum of its content.
    std::vector<uint8_t> Compress(std::span<const uint8_t> plain, bool withDictionary);
    // The same with a dictionary of its own choosing (or none), made at this
    // compressor's level.
    std::vector<uint8_t> Compress(std::span<const uint8_t> plain, const CompressionDictionary*);

private:
    std::vector<uint8_t> CompressWith(std::span<const uint8_t> plain, const ZSTD_CDict_s*);

    struct State;
    std::unique_ptr<State> m_state;
    bool m_hasDictionary = false;
};

}
