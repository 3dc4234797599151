// A connection's sending: the answer held whole, then a large entry's body
// piece by piece through the buffer all streams share, and the end of the
// connection once the answer is out.

#include "Connection.h"

#include "LoopSources.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <span>

namespace quire {

namespace {

// After answering, the peer gets this long to finish sending before we close.
constexpr gint64 LingerLimitMicroseconds = 2 * G_USEC_PER_SEC;

}

void Connection::StartSending(std::vector<uint8_t> bytes, bool lingerAfterSending)
{
    m_state = State::Sending;
    m_out = std::move(bytes);
    m_sent = 0;
    m_outCounted = m_out.capacity();
    m_shared.Budget.Hold(m_outCounted);
    m_lingerAfterSending = lingerAfterSending;
    m_deadline = g_get_monotonic_time() + m_shared.Settings.SendStallMicroseconds();
}

gboolean Connection::Writable(int, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Outcome outcome = connection->ContinueSending(connection->m_shared.Budget.TurnAllowance());
    // Kept open: on to the requests that came after this one.
    if (outcome == Outcome::DoneSending && connection->m_state == State::AwaitingRequest)
        outcome = connection->AnswerGathered();
    return outcome == Outcome::Waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Sends as much as the connection takes now; the rest waits for it to drain.
// The headers and small bodies go first, then a large entry piece by piece.
Connection::Outcome Connection::ContinueSending(size_t turnBudget)
{
    size_t sentThisTurn = 0;
    while (m_sent < m_out.size()) {
        SendResult result = SendSome(m_out.data(), m_out.size(), m_sent, sentThisTurn);
        if (result == SendResult::WouldBlock)
            return WaitUntilWritable();
        if (result == SendResult::Failed)
            return End();
    }
    ReleaseOut();
    if (!m_stream || m_stream->Remaining() == 0)
        return FinishSending();
    return SendStreamPieces(sentThisTurn, turnBudget);
}

Connection::Outcome Connection::SendStreamPieces(size_t& sentThisTurn, size_t turnBudget)
{
    AdaptSendBuffer();
    std::span<uint8_t> buffer = m_shared.Budget.PieceBuffer();
    size_t pieceSize = m_shared.Budget.PieceSize();
    EntryBodySource& stream = *m_stream;
    while (stream.Remaining() > 0) {
        if (sentThisTurn >= turnBudget)
            return WaitUntilWritable();
        SendResult result = SendResult::Progress;
        try {
            size_t count = stream.ReadInto(buffer.first(std::min(pieceSize, stream.Remaining())));
            size_t sent = 0;
            while (sent < count && result == SendResult::Progress)
                result = SendSome(buffer.data(), count, sent, sentThisTurn);
            if (sent < count)
                stream.GiveBack(count - sent);
        } catch (const std::exception& failure) {
            // The body cannot be completed: the peer sees it end short.
            m_shared.Host.ReportFailure(failure.what());
            return End();
        }
        if (result == SendResult::WouldBlock)
            return WaitUntilWritable();
        if (result == SendResult::Failed)
            return End();
    }
    return FinishSending();
}

Connection::SendResult Connection::SendSome(const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn)
{
    // When the connection closes as soon as this answer is out, its last
    // bytes wait for the close, so they and the end of the connection travel
    // in one packet.
    int flags = MSG_NOSIGNAL;
    if (ClosesAfterAnswer())
        flags |= MSG_MORE;
    ssize_t count = ::send(m_socket.Get(), data + sent, size - sent, flags);
    if (count < 0 && errno == EINTR)
        return SendResult::Progress;
    if (count > 0) {
        m_lastActivity = g_get_monotonic_time();
        m_deadline = m_lastActivity + m_shared.Settings.SendStallMicroseconds();
        sent += static_cast<size_t>(count);
        sentThisTurn += static_cast<size_t>(count);
        return SendResult::Progress;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return SendResult::WouldBlock;
    return SendResult::Failed;
}

// Asked again only when the number of streams has changed it.
void Connection::AdaptSendBuffer()
{
    int size = m_shared.Budget.SendBufferSize();
    if (size == m_sendBuffer)
        return;
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    m_sendBuffer = size;
}

void Connection::DropStream()
{
    if (!m_stream)
        return;
    m_stream.reset();
    m_shared.Budget.StreamEnded();
}

void Connection::ReleaseOut()
{
    if (m_out.capacity() == 0)
        return;
    m_shared.Budget.Release(m_outCounted);
    m_outCounted = 0;
    m_out = {};
    m_sent = 0;
}

Connection::Outcome Connection::WaitUntilWritable()
{
    NoteQueuedForPeer();
    if (!m_writeSource)
        m_writeSource = AttachDescriptorSource(m_socket.Get(), G_IO_OUT, Writable, this, m_shared.Context);
    return Outcome::Waiting;
}

bool Connection::ClosesAfterAnswer() const
{
    return !m_keepOpen && !m_stream && (!m_lingerAfterSending || m_peerEnded);
}

// Everything queued has gone to the system. Closing now is safe unless the
// peer may still be sending: closing on unread data resets the connection
// and can destroy the answer in flight, so then shut our side and wait.
Connection::Outcome Connection::FinishSending()
{
    DropStream();
    m_writeSource.Reset();
    if (m_keepOpen)
        return AwaitNextRequest();
    if (ClosesAfterAnswer())
        return End();
    WatchReading();
    ::shutdown(m_socket.Get(), SHUT_WR);
    m_state = State::Lingering;
    m_deadline = g_get_monotonic_time() + LingerLimitMicroseconds;
    return Outcome::DoneSending;
}

// Our sends make no progress while the system's buffer for the peer is
// full, though the peer may be taking bytes from it all along, slowly; only
// a peer that took nothing since the last look has stalled.
bool Connection::PeerTookBytes()
{
    int before = m_queuedForPeer;
    NoteQueuedForPeer();
    return m_queuedForPeer < before;
}

void Connection::NoteQueuedForPeer()
{
    int queued = 0;
    if (::ioctl(m_socket.Get(), SIOCOUTQ, &queued) == 0)
        m_queuedForPeer = queued;
}

}
