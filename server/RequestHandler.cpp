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

}

RequestHandler::RequestHandler(const Book& book)
    : m_ownSource(std::make_unique<BookEntrySource>(book))
    , m_source(*m_ownSource)
    , m_index(book.Files)
{
}

RequestHandler::RequestHandler(const EntrySource& source)
    : m_source(source)
    , m_index(source.Files())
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
        int32_t size = m_source.Size(index);
        RangeDecision part = DecideRange(range, size);
        // The stream owns the connection from here: no further entries.
        if (IsLargeEntry(size)) {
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
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(m_source.Size(index)));
        return true;
    }
    if (part.Verdict == RangeVerdict::Part)
        return AppendPart(index, contentKind, part, answer);
    size_t before = answer.Bytes.size();
    int32_t size = m_source.Size(index);
    AppendText(answer.Bytes, EntryResponseHeaders(contentKind, size));
    size_t bodyStart = answer.Bytes.size();
    answer.Bytes.resize(bodyStart + static_cast<size_t>(size));
    try {
        m_source.ReadWhole(index, std::span(answer.Bytes).subspan(bodyStart));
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
    int32_t size = m_source.Size(index);
    AppendText(answer.Bytes, PartialResponseHeaders(contentKind, part.First, part.Last, size));
    try {
        auto length = static_cast<size_t>(part.Length());
        m_source.OpenBody(index, size, static_cast<size_t>(part.First), length)->ReadInto(answer.Bytes, length);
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
    int32_t size = m_source.Size(index);
    if (part.Verdict == RangeVerdict::Unsatisfiable) {
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(size));
        return;
    }
    bool whole = part.Verdict == RangeVerdict::WholeEntry;
    try {
        answer.Stream = whole ? m_source.OpenBody(index, size, 0, static_cast<size_t>(size))
                              : m_source.OpenBody(index, size, static_cast<size_t>(part.First), static_cast<size_t>(part.Length()));
    } catch (const std::exception& error) {
        answer.ReadFailed = true;
        answer.FailureText = error.what();
        return;
    }
    AppendText(answer.Bytes,
        whole ? EntryResponseHeaders(contentKind, size) : PartialResponseHeaders(contentKind, part.First, part.Last, size));
}

}
