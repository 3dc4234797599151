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
    std::string path = UnescapePath(RequestLinePath(RequestText(received)));
    std::string lowered = LowerCaseSingleByte(path);
    int contentKind = ContentKindOf(lowered);

    bool served = false;
    for (size_t index = m_index.First(lowered); index != EntryIndex::None; index = m_index.Next(index)) {
        // The stream owns the connection from here: no further entries.
        if (IsLargeEntry(m_source.Size(index))) {
            StartStream(index, contentKind, answer);
            return answer;
        }
        if (!AppendEntry(index, contentKind, answer))
            return answer;
        served = true;
    }
    if (!served && received.size() > SilentNotFoundLength)
        AppendText(answer.Bytes, NotFoundResponse());
    return answer;
}

// Headers and body of an entry that fits the buffer. The body is read before
// the headers count as sent: a book that cannot give the whole entry gets no 200.
bool RequestHandler::AppendEntry(size_t index, int contentKind, Answer& answer) const
{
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

void RequestHandler::StartStream(size_t index, int contentKind, Answer& answer) const
{
    int32_t size = m_source.Size(index);
    try {
        answer.Stream = m_source.OpenBody(index, size);
    } catch (const std::exception& error) {
        answer.ReadFailed = true;
        answer.FailureText = error.what();
        return;
    }
    AppendText(answer.Bytes, EntryResponseHeaders(contentKind, size));
}

}
