#include "RequestHandler.h"

#include "BookError.h"
#include "CodePage.h"
#include "RequestParsing.h"
#include "ResponseComposition.h"

#include <exception>

namespace quire {

namespace {

void AppendText(std::vector<uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void NoteReadFailure(Answer& answer, const std::exception& error)
{
    answer.ReadFailed = true;
    answer.FailureText = error.what();
}

// Reads a body after its headers, which start at headersStart. A source that
// cannot give the whole body takes its headers back with it: no 200 goes out
// for bytes that cannot follow.
template <typename Read>
bool AppendBody(Answer& answer, size_t headersStart, Read read)
{
    try {
        read();
        return true;
    } catch (const std::exception& error) {
        answer.Bytes.resize(headersStart);
        NoteReadFailure(answer, error);
        return false;
    }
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

// The path is taken from the request text, cut as it is; the Range header
// may lie anywhere among the header lines. A path with a query string that
// names no entry is looked up without it, and then its kind is that of the
// name found.
RequestHandler::Request RequestHandler::Parse(std::string_view received) const
{
    std::string_view requestText = RequestText(received);
    std::string path = UnescapePath(RequestLinePath(requestText));
    std::string lowered = LowerCaseSingleByte(path);
    EntryIndex::Found found = m_index.Lookup(lowered);
    Request request;
    request.FirstIndex = found.First;
    request.ContentKind = ContentKindOf(found.Name);
    request.HeadersOnly = AsksForHeadersOnly(requestText);
    // Only a request for an entry needs its Range header.
    if (found.First != EntryIndex::None)
        request.Range = RangeHeaderValue(HeaderText(received));
    if (m_preview) {
        request.Name = found.Name;
        // Answers to one request that hold several entries end their connection.
        bool oneAnswer = found.First == EntryIndex::None || m_index.Next(found.First) == EntryIndex::None;
        if (oneAnswer && PeerKeepsConnection(HeaderText(received)))
            request.Connection = ConnectionLine::StaysOpen;
    }
    return request;
}

Answer RequestHandler::Handle(std::string_view received) const
{
    Answer answer;
    if (IsShortRead(received)) {
        answer.ShortRead = true;
        return answer;
    }
    if (JudgeHost(HeaderText(received), m_servedPort) == HostVerdict::Foreign) {
        AppendText(answer.Bytes, MisdirectedResponse());
        return answer;
    }
    Request request = Parse(received);
    answer.KeepOpen = request.Connection == ConnectionLine::StaysOpen;
    if (AnswerPreviewOnly(request, answer))
        return answer;
    bool served = false;
    for (size_t index = request.FirstIndex; index != EntryIndex::None; index = m_index.Next(index)) {
        int64_t size = m_source.Size(index);
        RangeDecision part = DecideRange(request.Range, size);
        // The stream owns the connection from here: no further entries.
        if (IsLargeEntry(size, m_largeEntryThreshold)) {
            StartStream(index, request, part, answer);
            if (answer.ReadFailed)
                AnswerUnreadable(request, served, answer);
            return answer;
        }
        if (!AppendEntry(index, request, part, answer)) {
            AnswerUnreadable(request, served, answer);
            return answer;
        }
        served = true;
    }
    if (!served && received.size() > SilentNotFoundLength)
        AppendText(answer.Bytes, NotFoundResponse());
    if (answer.Bytes.empty())
        answer.KeepOpen = false;
    return answer;
}

// No headers have gone out for the failed entry, so the peer is told the
// truth and the connection ends: 500 for a damaged entry; a preview's file
// that went away is not there (404). When an earlier entry under the same
// path was answered, that answer stands alone.
void RequestHandler::AnswerUnreadable(const Request& request, bool servedBefore, Answer& answer) const
{
    answer.KeepOpen = false;
    if (servedBefore)
        return;
    if (m_preview && m_source.UnreadableMeansGone())
        AppendText(answer.Bytes, NotFoundPageResponse(request.Name, !request.HeadersOnly, ConnectionLine::Viewer));
    else
        AppendText(answer.Bytes, UnreadableEntryResponse(!request.HeadersOnly));
}

// "/" and a path no entry has, in `quire serve`.
bool RequestHandler::AnswerPreviewOnly(const Request& request, Answer& answer) const
{
    if (!m_preview || request.FirstIndex != EntryIndex::None)
        return false;
    if (request.Name == "/")
        AppendText(answer.Bytes, RedirectResponse(m_preview->StartPage, request.Connection));
    else
        AppendText(answer.Bytes, NotFoundPageResponse(request.Name, !request.HeadersOnly, request.Connection));
    return true;
}

size_t RequestHandler::HeldBytes(std::string_view received) const
{
    // More than any header block the server writes.
    constexpr size_t HeaderAllowance = 512;
    if (IsShortRead(received))
        return 0;
    Request request = Parse(received);
    size_t held = 0;
    for (size_t index = request.FirstIndex; index != EntryIndex::None; index = m_index.Next(index)) {
        int64_t size = m_source.Size(index);
        held += HeaderAllowance;
        if (IsLargeEntry(size, m_largeEntryThreshold))
            break;
        RangeDecision part = DecideRange(request.Range, size);
        held += part.Verdict == RangeVerdict::Part ? static_cast<size_t>(part.Length()) : static_cast<size_t>(size);
    }
    return held == 0 ? NotFoundResponse().size() : held;
}

// Headers and body of an entry that fits the buffer. The body is read before
// the headers count as sent: a book that cannot give the whole entry gets no 200.
bool RequestHandler::AppendEntry(size_t index, const Request& request, const RangeDecision& part, Answer& answer) const
{
    if (part.Verdict == RangeVerdict::Unsatisfiable) {
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(m_source.Size(index), request.Connection));
        return true;
    }
    if (part.Verdict == RangeVerdict::Part)
        return AppendPart(index, request, part, answer);
    size_t before = answer.Bytes.size();
    int64_t size = m_source.Size(index);
    AppendText(answer.Bytes, EntryResponseHeaders(request.ContentKind, size, m_largeEntryThreshold, request.Connection));
    if (request.HeadersOnly)
        return true;
    size_t bodyStart = answer.Bytes.size();
    answer.Bytes.resize(bodyStart + static_cast<size_t>(size));
    return AppendBody(answer, before, [&] { m_source.ReadWhole(index, std::span(answer.Bytes).subspan(bodyStart)); });
}

// Only the part's bytes are read, straight from where they lie in the entry.
bool RequestHandler::AppendPart(size_t index, const Request& request, const RangeDecision& part, Answer& answer) const
{
    size_t before = answer.Bytes.size();
    int64_t size = m_source.Size(index);
    AppendText(answer.Bytes,
        PartialResponseHeaders(request.ContentKind, part.First, part.Last, size, m_largeEntryThreshold, request.Connection));
    if (request.HeadersOnly)
        return true;
    return AppendBody(answer, before, [&] {
        auto length = static_cast<size_t>(part.Length());
        m_source.OpenBody(index, size, static_cast<size_t>(part.First), length)->ReadInto(answer.Bytes, length);
    });
}

void RequestHandler::StartStream(size_t index, const Request& request, const RangeDecision& part, Answer& answer) const
{
    int64_t size = m_source.Size(index);
    if (part.Verdict == RangeVerdict::Unsatisfiable) {
        AppendText(answer.Bytes, UnsatisfiableRangeResponse(size, request.Connection));
        return;
    }
    bool whole = part.Verdict == RangeVerdict::WholeEntry;
    int contentKind = request.ContentKind;
    ConnectionLine connection = request.Connection;
    if (request.HeadersOnly) {
        AppendText(answer.Bytes,
            whole ? EntryResponseHeaders(contentKind, size, m_largeEntryThreshold, connection)
                  : PartialResponseHeaders(contentKind, part.First, part.Last, size, m_largeEntryThreshold, connection));
        return;
    }
    try {
        answer.Stream = whole ? m_source.OpenBody(index, size, 0, static_cast<size_t>(size))
                              : m_source.OpenBody(index, size, static_cast<size_t>(part.First), static_cast<size_t>(part.Length()));
    } catch (const std::exception& error) {
        NoteReadFailure(answer, error);
        answer.KeepOpen = false;
        return;
    }
    AppendText(answer.Bytes,
        whole ? EntryResponseHeaders(contentKind, size, m_largeEntryThreshold, connection)
              : PartialResponseHeaders(contentKind, part.First, part.Last, size, m_largeEntryThreshold, connection));
}

}
