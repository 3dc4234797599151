#include "EntryCompression.h"

#include "BookError.h"

#include <zstd_errors.h>
// For the bare frame format and the attached dictionary; their parameters
// have kept their values since zstd 1.3.
#define ZSTD_STATIC_LINKING_ONLY
// For the training parameters, the same since zstd 1.3.6.
#define ZDICT_STATIC_LINKING_ONLY
#include <zdict.h>
#include <zstd.h>

#include <algorithm>
#include <string>

namespace quire {

namespace {

ZSTD_format_e FormatOf(FrameKind kind)
{
    return kind == FrameKind::Bare ? ZSTD_f_zstd1_magicless : ZSTD_f_zstd1;
}

// The frame's content size, or ZSTD_CONTENTSIZE_ERROR / _UNKNOWN.
unsigned long long FrameContentSize(std::span<const uint8_t> stored, FrameKind kind)
{
    if (kind == FrameKind::Standard)
        return ZSTD_getFrameContentSize(stored.data(), stored.size());
    ZSTD_frameHeader header {};
    if (ZSTD_getFrameHeader_advanced(&header, stored.data(), stored.size(), ZSTD_f_zstd1_magicless) != 0)
        return ZSTD_CONTENTSIZE_ERROR;
    return header.frameType == ZSTD_frame ? header.frameContentSize : ZSTD_CONTENTSIZE_ERROR;
}

std::string ZstdProblem(size_t code, FrameKind kind = FrameKind::Standard)
{
    switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_dictionary_wrong:
        return "it was compressed with another dictionary than the book's";
    case ZSTD_error_checksum_wrong:
    case ZSTD_error_corruption_detected:
        // A bare frame names no dictionary: decoded with the wrong one, it
        // reads as damaged.
        if (kind == FrameKind::Bare)
            return std::string("its compressed bytes are damaged, or need another dictionary than the book's (")
                + ZSTD_getErrorName(code) + ")";
        return std::string("its compressed bytes are damaged (") + ZSTD_getErrorName(code) + ")";
    case ZSTD_error_dstSize_tooSmall:
        return "it decompresses to more bytes than its declared size";
    case ZSTD_error_srcSize_wrong:
        return "its compressed bytes are cut short";
    default:
        return std::string("its compressed bytes are damaged (") + ZSTD_getErrorName(code) + ")";
    }
}

}

DecompressionDictionary::DecompressionDictionary(std::span<const uint8_t> bytes)
{
    // A dictionary without zstd's magic number would load as raw content and
    // silently decode frames into other bytes; those frames carry an ID.
    if (ZDICT_getDictID(bytes.data(), bytes.size()) == 0)
        throw BookError("the book's compression dictionary is damaged");
    m_dictionary = ZSTD_createDDict(bytes.data(), bytes.size());
    if (!m_dictionary)
        throw BookError("the book's compression dictionary cannot be loaded");
}

DecompressionDictionary::~DecompressionDictionary()
{
    ZSTD_freeDDict(m_dictionary);
}

void DecompressWhole(std::span<const uint8_t> stored, const DecompressionDictionary* dictionary, std::span<uint8_t> out,
    FrameKind kind)
{
    unsigned long long declared = FrameContentSize(stored, kind);
    if (declared == ZSTD_CONTENTSIZE_ERROR)
        throw BookError("its compressed bytes are damaged (no frame header)");
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared != out.size())
        throw BookError("its compressed frame does not declare the size the file table gives");
    // One context per thread: making one costs more than decompressing a page.
    static thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        throw std::bad_alloc();
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_format, FormatOf(kind));
    size_t result = dictionary
        ? ZSTD_decompress_usingDDict(context.get(), out.data(), out.size(), stored.data(), stored.size(), dictionary->Get())
        : ZSTD_decompressDCtx(context.get(), out.data(), out.size(), stored.data(), stored.size());
    if (ZSTD_isError(result))
        throw BookError(ZstdProblem(result, kind));
    if (result != out.size())
        throw BookError("it decompresses to " + std::to_string(result) + " bytes, not the " + std::to_string(out.size())
            + " it declares");
}

uint64_t DeclaredFrameSize(std::span<const uint8_t> stored, uint64_t largestSize, FrameKind kind)
{
    unsigned long long declared = FrameContentSize(stored, kind);
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN)
        throw BookError("its compressed bytes are damaged (no frame header)");
    if (declared > largestSize || declared > stored.size() * MaxExpansion)
        throw BookError("it declares " + std::to_string(declared) + " bytes, more than it can hold");
    return declared;
}

std::vector<uint8_t> DecompressSized(std::span<const uint8_t> stored, const DecompressionDictionary* dictionary,
    uint64_t largestSize)
{
    std::vector<uint8_t> out(static_cast<size_t>(DeclaredFrameSize(stored, largestSize)));
    DecompressWhole(stored, dictionary, out);
    return out;
}

FrameDecompressor::FrameDecompressor(const DecompressionDictionary* dictionary, uint64_t declaredSize, FrameKind kind)
    : m_context(ZSTD_createDCtx())
    , m_dictionary(dictionary)
    , m_declaredSize(declaredSize)
    , m_kind(kind)
{
    if (!m_context)
        throw std::bad_alloc();
    ZSTD_DCtx_setParameter(m_context, ZSTD_d_format, FormatOf(kind));
    // A frame may ask for a window as large as the entry; never beyond 128 MiB.
    ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, 27);
    Restart();
}

FrameDecompressor::~FrameDecompressor()
{
    ZSTD_freeDCtx(m_context);
}

void FrameDecompressor::Restart()
{
    ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only);
    ZSTD_DCtx_refDDict(m_context, m_dictionary ? m_dictionary->Get() : nullptr);
    m_produced = 0;
    m_finished = false;
}

size_t FrameDecompressor::Decompress(std::span<const uint8_t> input, size_t& consumed, std::span<uint8_t> out)
{
    if (m_finished || (out.empty() && m_produced < m_declaredSize))
        return 0;
    // Once the declared size is reached, one spare byte shows a frame that runs on.
    auto capacity = static_cast<size_t>(std::min<uint64_t>(out.size(), m_declaredSize - m_produced));
    uint8_t spill = 0;
    ZSTD_outBuffer output { capacity > 0 ? out.data() : &spill, capacity > 0 ? capacity : 1, 0 };
    ZSTD_inBuffer in { input.data(), input.size(), 0 };
    size_t result = ZSTD_decompressStream(m_context, &output, &in);
    consumed += in.pos;
    if (ZSTD_isError(result))
        throw BookError(ZstdProblem(result, m_kind));
    if (capacity == 0 && output.pos > 0)
        throw BookError("it decompresses to more bytes than its declared size");
    m_produced += output.pos;
    if (result == 0) {
        m_finished = true;
        if (m_produced != m_declaredSize)
            throw BookError("it decompresses to " + std::to_string(m_produced) + " bytes, not the "
                + std::to_string(m_declaredSize) + " it declares");
    }
    return output.pos;
}

namespace {

constexpr unsigned LongSegment = 1024;

// The samples back to back, as the trainers take them.
struct JoinedSamples {
    std::vector<uint8_t> Bytes;
    std::vector<size_t> Sizes;

    explicit JoinedSamples(const std::vector<std::span<const uint8_t>>& samples)
    {
        for (auto sample : samples) {
            Bytes.insert(Bytes.end(), sample.begin(), sample.end());
            Sizes.push_back(sample.size());
        }
    }
};

// Trains with these parameters; with no k, searches for one first and
// writes it back. Empty when the samples do not give a dictionary.
std::vector<uint8_t> TrainFastCover(const JoinedSamples& samples, size_t capacity, ZDICT_fastCover_params_t& parameters)
{
    std::vector<uint8_t> dictionary(capacity);
    auto count = static_cast<unsigned>(samples.Sizes.size());
    size_t size = parameters.k == 0
        ? ZDICT_optimizeTrainFromBuffer_fastCover(dictionary.data(), capacity, samples.Bytes.data(), samples.Sizes.data(), count, &parameters)
        : ZDICT_trainFromBuffer_fastCover(dictionary.data(), capacity, samples.Bytes.data(), samples.Sizes.data(), count, parameters);
    if (ZDICT_isError(size))
        return {};
    dictionary.resize(size);
    return dictionary;
}

// Every sample trains (none is kept back for judging), with entropy tables
// from level 9's sequences, nearer level 19's than the search's level 3.
ZDICT_fastCover_params_t OnEverySample(unsigned k)
{
    ZDICT_fastCover_params_t parameters {};
    parameters.k = k;
    parameters.d = 8;
    parameters.f = 20;
    parameters.accel = 1;
    parameters.splitPoint = 1.0;
    parameters.nbThreads = 1;
    parameters.zParams.compressionLevel = 9;
    return parameters;
}

}

std::vector<uint8_t> TrainWithLongSegments(const std::vector<std::span<const uint8_t>>& samples, size_t capacity)
{
    ZDICT_fastCover_params_t parameters = OnEverySample(LongSegment);
    return TrainFastCover(JoinedSamples(samples), capacity, parameters);
}

std::vector<std::vector<uint8_t>> TrainDictionaries(const std::vector<std::span<const uint8_t>>& samples, size_t capacity)
{
    JoinedSamples joined(samples);
    // What ZDICT_trainFromBuffer does: a search for the segment size k that
    // compresses best, trained on three quarters of the samples and judged
    // on the rest, on one thread so the outcome never depends on timing.
    ZDICT_fastCover_params_t search = OnEverySample(0);
    search.steps = 4;
    search.splitPoint = 0.0;
    search.zParams.compressionLevel = 3;
    std::vector<std::vector<uint8_t>> trained;
    std::vector<uint8_t> found = TrainFastCover(joined, capacity, search);
    if (found.empty())
        return trained;
    trained.push_back(std::move(found));
    // Then that k once more on every sample, the judging quarter included.
    // On some sets that takes 1-3% off the entries, on others it adds 2%.
    ZDICT_fastCover_params_t whole = OnEverySample(search.k);
    if (std::vector<uint8_t> other = TrainFastCover(joined, capacity, whole); !other.empty())
        trained.push_back(std::move(other));
    // The search judges at level 3 on a quarter of the samples, and where
    // thousands of pages repeat long runs of one frame it can settle on
    // segments of 50 bytes: rustdoc's pages then took 2.6 times what they
    // take with 1 KB segments. So 1 KB segments are tried too.
    if (search.k != LongSegment) {
        ZDICT_fastCover_params_t longSegments = OnEverySample(LongSegment);
        if (std::vector<uint8_t> third = TrainFastCover(joined, capacity, longSegments); !third.empty())
            trained.push_back(std::move(third));
    }
    return trained;
}

std::vector<uint8_t> TrainDictionary(const std::vector<std::span<const uint8_t>>& samples, size_t capacity)
{
    std::vector<std::vector<uint8_t>> trained = TrainDictionaries(samples, capacity);
    return trained.empty() ? std::vector<uint8_t> {} : std::move(trained.front());
}

CompressionDictionary::CompressionDictionary(std::span<const uint8_t> dictionary, int level)
    : m_dictionary(ZSTD_createCDict(dictionary.data(), dictionary.size(), level))
{
    if (!m_dictionary)
        throw std::bad_alloc();
}

CompressionDictionary::~CompressionDictionary()
{
    ZSTD_freeCDict(m_dictionary);
}

struct EntryCompressor::State {
    ZSTD_CCtx* Context = nullptr;
    ZSTD_CDict* Dictionary = nullptr;
    int Level = 19;
    FrameKind Frames = FrameKind::Standard;
    ~State()
    {
        ZSTD_freeCDict(Dictionary);
        ZSTD_freeCCtx(Context);
    }
};

EntryCompressor::EntryCompressor(std::span<const uint8_t> dictionary, CompressionSettings settings)
    : m_state(std::make_unique<State>())
{
    m_state->Level = settings.Level;
    m_state->Frames = settings.Frames;
    m_state->Context = ZSTD_createCCtx();
    if (!m_state->Context)
        throw std::bad_alloc();
    if (!dictionary.empty()) {
        m_state->Dictionary = ZSTD_createCDict(dictionary.data(), dictionary.size(), settings.Level);
        if (!m_state->Dictionary)
            throw std::bad_alloc();
        m_hasDictionary = true;
    }
}

EntryCompressor::~EntryCompressor() = default;

std::vector<uint8_t> EntryCompressor::Compress(std::span<const uint8_t> plain, bool withDictionary)
{
    return CompressWith(plain, withDictionary ? m_state->Dictionary : nullptr);
}

std::vector<uint8_t> EntryCompressor::Compress(std::span<const uint8_t> plain, const CompressionDictionary* dictionary)
{
    return CompressWith(plain, dictionary ? dictionary->Get() : nullptr);
}

std::vector<uint8_t> EntryCompressor::CompressWith(std::span<const uint8_t> plain, const ZSTD_CDict_s* dictionary)
{
    ZSTD_CCtx* context = m_state->Context;
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, m_state->Level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    bool bare = m_state->Frames == FrameKind::Bare;
    ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, bare ? 0 : 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_format, FormatOf(m_state->Frames));
    if (dictionary) {
        // Attached rather than copied into the context, whatever the
        // entry's size: 0.1-0.3% smaller entries, at the same speed.
        ZSTD_CCtx_setParameter(context, ZSTD_c_forceAttachDict, ZSTD_dictForceAttach);
        ZSTD_CCtx_refCDict(context, dictionary);
    }
    std::vector<uint8_t> frame(ZSTD_compressBound(plain.size()));
    size_t size = ZSTD_compress2(context, frame.data(), frame.size(), plain.data(), plain.size());
    if (ZSTD_isError(size))
        throw std::runtime_error(std::string("compression failed: ") + ZSTD_getErrorName(size));
    frame.resize(size);
    return frame;
}

}
