#include "RequestHandler.h"

#include "BookError.h"
#include "CodePage.h"
#include "RequestParsing.h"
#include "ResponseComposition.h"


namespace quire {

namespace {

void AppendText(std::vector<uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// A large entry's headers promise its whole length, so before they go out
// the book file must still reach to the entry's last byte.
void CheckEntryIsWhole(const Book& book, size_t index)
{
    if (!book.File)
        throw BookError("the book " + book.FilePath + " is not open");
    int64_t end = book.EntryFileOffset(index) + book.Sizes[index];
    if (book.File->CurrentSize() < static_cast<uint64_t>(end))
        throw BookError("the book ends inside entry " + std::to_string(index) + " ("
            + Windows1252ToUtf8(book.Files.EntryPaths[index]) + ")");
}

}

EntryBodySource::EntryBodySource(const Book& book, size_t index)
    : m_reader(book, index)
    , m_remaining(m_reader.Size())
{
}

EntryBodySource::EntryBodySource(const Book& book, size_t index, size_t first, size_t count)
    : m_reader(book, index)
    , m_remaining(count)
{
    if (first + count > m_reader.Size())
        throw std::out_of_range("the part lies beyond the entry");
    m_reader.SkipTo(first);
}

void EntryBodySource::ReadInto(std::vector<uint8_t>& out, size_t maxBytes)
{
    size_t start = out.size();
    out.resize(start + std::min(maxBytes, Remaining()));
    ReadInto(std::span(out).subspan(start));
}

size_t EntryBodySource::ReadInto(std::span<uint8_t> out)
{
    size_t count = std::min(out.size(), Remaining());
    size_t done = 0;
    while (done < count)
        done += m_reader.ReadNext(out.subspan(done, count - done));
    m_remaining -= count;
    return count;
}

RequestHandler::RequestHandler(const Book& book)
    : m_book(book)
    , m_index(book.Files)
{
}

Answer RequestHandler::Handle(std::string_view received) const
{
    Answer answer;
    if (IsShortRead(received)) {
        answer.ShortRead = true;
        return answer;
    }
    std::string_view requestText = RequestText(received);
    std::string path = UnescapePath(RequestLinePath(requestText));
    std::string lowered = LowerCaseSingleByte(path);
    int contentKind = ContentKindOf(lowered);

    bool served = false;
    size_t index = m_index.First(lowered);
    // Only a request for an entry needs its Range header.
    std::optional<std::string_view> range = index == EntryIndex::None ? std::nullopt : RangeHeaderValue(requestText);
    for (; index != EntryIndex::None; index = m_index.Next(index)) {
        RangeDecision part = DecideRange(range, m_book.Sizes[index]);
        // The stream owns the connection from here: no further entries.
        if (IsLargeEntry(m_book.Sizes[index])) {
            StartStream(index, contentKind, part, answer);
            return answer;
        }
        if (!AppendEntry(index, contentKind, part, answer))
            return answer;
        served = true;
    }
    if (!served && received.size() > SilentNotFoundLength)
        AppendText(answer.Bytes, NotFoundResponse());
    return answer;
}

// Headers and body of an entry that fits the buffer. The body is read before
// the headers count as sent: a book that cannot give the whole entry gets no 200.
bool RequestHandler::AppendEntry(size_t index, int contentKind, const RangeDecision& part, Answer& answer) const
{
    if (part.Verdict == RangeVerdict::Unsatisfiable) {
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(m_book.Sizes[index]));
        return true;
    }
    if (part.Verdict == RangeVerdict::Part)
        return AppendPart(index, contentKind, part, answer);
    size_t before = answer.Bytes.size();
    int32_t size = m_book.Sizes[index];
    AppendText(answer.Bytes, EntryResponseHeaders(contentKind, size));
    size_t bodyStart = answer.Bytes.size();
    answer.Bytes.resize(bodyStart + static_cast<size_t>(size));
    try {
        ReadEntryToBuffer(m_book, index, std::span(answer.Bytes).subspan(bodyStart));
    } catch (const std::exception& error) {
        answer.Bytes.resize(before);
        answer.ReadFailed = true;
        answer.FailureText = error.what();
        return false;
    }
    return true;
}

// Only the part's bytes are read, straight from where they lie in the entry.
bool RequestHandler::AppendPart(size_t index, int contentKind, const RangeDecision& part, Answer& answer) const
{
    size_t before = answer.Bytes.size();
    AppendText(answer.Bytes, PartialResponseHeaders(contentKind, part.First, part.Last, m_book.Sizes[index]));
    try {
        auto length = static_cast<size_t>(part.Length());
        EntryBodySource(m_book, index, static_cast<size_t>(part.First), length).ReadInto(answer.Bytes, length);
    } catch (const std::exception& error) {
        answer.Bytes.resize(before);
        answer.ReadFailed = true;
        answer.FailureText = error.what();
        return false;
    }
    return true;
}

void RequestHandler::StartStream(size_t index, int contentKind, const RangeDecision& part, Answer& answer) const
{
    int32_t size = m_book.Sizes[index];
    if (part.Verdict == RangeVerdict::Unsatisfiable) {
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(size));
        return;
    }
    bool whole = part.Verdict == RangeVerdict::WholeEntry;
    try {
        CheckEntryIsWhole(m_book, index);
        answer.Stream = whole ? std::make_unique<EntryBodySource>(m_book, index)
                              : std::make_unique<EntryBodySource>(m_book, index, static_cast<size_t>(part.First),
                                    static_cast<size_t>(part.Length()));
    } catch (const std::exception& error) {
        answer.ReadFailed = true;
        answer.FailureText = error.what();
        return;
    }
    AppendText(answer.Bytes,
        whole ? EntryResponseHeaders(contentKind, size) : PartialResponseHeaders(contentKind, part.First, part.Last, size));
}

}
