// One connection's reading and answering: each arrival, or a request
// gathered from several, answered at once or after waiting for room in the
// answer budget. Its sending is in ConnectionSending.cpp.

#include "Connection.h"

#include "LoopSources.h"
#include "ResponseComposition.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace quire {

namespace {

// True when what arrived ends with the blank line that ends a request's
// headers: the peer has nothing more to send, so closing cannot race its data.
bool EndsWithBlankLine(std::string_view received)
{
    return received.ends_with("\n\n") || received.ends_with("\r\n\r\n");
}

}

Connection::Connection(ConnectionShared& shared, UniqueFd socket)
    : m_shared(shared)
    , m_socket(std::move(socket))
{
    // Answers on a kept connection are single sends that must not wait for
    // the peer's acknowledgement of the one before.
    if (m_shared.Settings.KeepsConnections()) {
        int on = 1;
        ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    m_lastActivity = g_get_monotonic_time();
    // The whole request must come within this; arrivals do not extend it.
    m_deadline = m_lastActivity + m_shared.Settings.RequestWaitMicroseconds();
}

Connection::~Connection()
{
    m_readSource.Reset();
    m_writeSource.Reset();
}

void Connection::Start()
{
    // The request has usually arrived with the connection: answer it now
    // rather than after another turn of the loop.
    if (OnReadable() != Outcome::Closed)
        WatchReading();
}

void Connection::Detach()
{
    SetIdle(false);
    DropStream();
    ReleaseOut();
    LeaveBudgetQueue();
}

// Ends this connection only: one peer's trouble must not stop the others'
// answers, nor the listener.
Connection::Outcome Connection::End()
{
    m_shared.Host.Close(*this);
    return Outcome::Closed;
}

Connection::Arrival Connection::Receive()
{
    std::vector<char>& buffer = m_shared.Received;
    Arrival arrival;
    size_t total = 0;
    while (total < buffer.size()) {
        size_t room = buffer.size() - total;
        ssize_t got = ::recv(m_socket.Get(), buffer.data() + total, room, 0);
        if (got == 0) {
            arrival.PeerClosed = true;
            break;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            arrival.Failed = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        total += static_cast<size_t>(got);
        m_lastActivity = g_get_monotonic_time();
        // A short read took everything the connection held.
        if (static_cast<size_t>(got) < room)
            break;
    }
    arrival.Bytes = std::string_view(buffer.data(), total);
    return arrival;
}

gboolean Connection::Readable(int, GIOCondition, gpointer data)
{
    Outcome outcome = static_cast<Connection*>(data)->OnReadable();
    return outcome == Outcome::Closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

Connection::Outcome Connection::OnReadable()
{
    Arrival arrival = Receive();
    if (m_state == State::AwaitingRequest) {
        if (arrival.Failed)
            return End();
        return m_shared.Settings.Rule == RequestRule::EachArrival ? TakeArrival(arrival) : GatherArrival(arrival);
    }
    // Anything arriving after the request is dropped; the peer's end or an
    // error finishes a lingering connection.
    if (arrival.Failed || (arrival.PeerClosed && m_state == State::Lingering))
        return End();
    if (arrival.PeerClosed) {
        // Half closed while its answer is still to go out: stop watching the read side.
        m_lingerAfterSending = false;
        m_deferredPeerClosed = true;
        StopReading();
    }
    return Outcome::Waiting;
}

// Every arrival is a request of its own.
Connection::Outcome Connection::TakeArrival(const Arrival& arrival)
{
    if (arrival.Bytes.empty()) {
        if (!arrival.PeerClosed)
            return Outcome::Waiting;
        // Opened and closed with nothing sent: a disconnect, not a read.
        return End();
    }
    bool linger = !arrival.PeerClosed && !EndsWithBlankLine(arrival.Bytes);
    return Answer(arrival.Bytes, arrival.PeerClosed, linger);
}

// Arrivals are gathered until the blank line; a peer that ends its side
// before it gets the request as far as it came.
Connection::Outcome Connection::GatherArrival(const Arrival& arrival)
{
    m_gatherer.Add(arrival.Bytes);
    if (arrival.PeerClosed)
        StopReading();
    return AnswerGathered();
}

// Answers the requests gathered on the connection one after the other, in
// the order they came, for as long as each answer goes out at once; a peer
// that ended its side gets the last request as far as it came.
Connection::Outcome Connection::AnswerGathered()
{
    while (m_state == State::AwaitingRequest) {
        RequestGatherer::State state = m_gatherer.Current();
        if (state == RequestGatherer::State::TooLarge)
            return RefuseTooLarge();
        bool peerClosed = m_peerEnded;
        if (state == RequestGatherer::State::Incomplete) {
            if (!peerClosed) {
                SetIdle(m_answeredBefore && m_gatherer.Text().empty());
                WatchReading();
                return Outcome::Waiting;
            }
            if (m_gatherer.Text().empty())
                return End();
            return Answer(m_gatherer.Text(), true, false);
        }
        // Bytes after the request: the peer may still be sending.
        bool linger = !peerClosed && m_gatherer.HasMore();
        if (Answer(m_gatherer.Text(), peerClosed, linger) == Outcome::Closed)
            return Outcome::Closed;
    }
    return Outcome::Waiting;
}

// The answer is out and the connection stays: the next request is what came
// after this one, or what comes within the request time limit.
Connection::Outcome Connection::AwaitNextRequest()
{
    m_keepOpen = false;
    m_holdArrivals = false;
    m_lingerAfterSending = false;
    m_answeredBefore = true;
    m_state = State::AwaitingRequest;
    m_lastActivity = g_get_monotonic_time();
    m_deadline = m_lastActivity + m_shared.Settings.RequestWaitMicroseconds();
    m_gatherer.Next();
    return Outcome::DoneSending;
}

void Connection::SetIdle(bool idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    m_shared.Host.IdleChanged(*this, idle);
}

// Nothing more is read until the answer is out, so a peer's next requests
// wait in the system's buffer, not in ours.
void Connection::HoldReading()
{
    m_readSource.Reset();
    m_holdArrivals = true;
}

void Connection::StopReading()
{
    m_readSource.Reset();
    m_peerEnded = true;
}

void Connection::WatchReading()
{
    if (m_readSource || m_peerEnded || m_holdArrivals)
        return;
    m_readSource = AttachDescriptorSource(m_socket.Get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        Readable, this, m_shared.Context);
}

// The peer is still sending: the answer goes out, then our side shuts and
// the rest of its request is read and dropped until it ends.
Connection::Outcome Connection::RefuseTooLarge()
{
    SetIdle(false);
    m_keepOpen = false;
    m_holdArrivals = false;
    std::string_view refusal = RequestTooLargeResponse();
    StartSending(std::vector<uint8_t>(refusal.begin(), refusal.end()), true);
    Outcome outcome = ContinueSending(AnswerBudget::SmallAnswer);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

Connection::Outcome Connection::Answer(std::string_view request, bool peerClosed, bool lingerAfterSending)
{
    // Past the budget only an answer that would hold much waits; finding
    // that out costs a lookup, so it is asked only then.
    SetIdle(false);
    AnswerBudget& budget = m_shared.Budget;
    if (budget.Exhausted() && m_shared.Handler.HeldBytes(request) > AnswerBudget::SmallAnswer)
        return Defer(request, peerClosed);
    quire::Answer answer = m_shared.Handler.Handle(request);
    if (answer.ReadFailed)
        m_shared.Host.ReportFailure(answer.FailureText);
    // Fewer than four bytes: only this connection ends.
    if (answer.ShortRead)
        return End();
    m_stream = std::move(answer.Stream);
    // A peer that ended its side is kept only for the requests it sent before.
    m_keepOpen = m_shared.Settings.KeepsConnections() && answer.KeepOpen && (!peerClosed || m_gatherer.HasMore());
    if (m_keepOpen) {
        HoldReading();
    } else if (m_holdArrivals) {
        // Unread bytes may wait in the system: closing on them would reset
        // the connection under the answer.
        m_holdArrivals = false;
        lingerAfterSending = true;
    }
    StartSending(std::move(answer.Bytes), lingerAfterSending && !peerClosed);
    if (peerClosed)
        StopReading();
    // A large entry's body starts on a later turn: answering stays cheap, so
    // a crowd of new connections is taken in quickly.
    size_t turnBudget = AnswerBudget::SmallAnswer;
    if (m_stream) {
        budget.StreamStarted();
        turnBudget = 0;
    }
    Outcome outcome = ContinueSending(turnBudget);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

// The request is kept, nothing is read for it, and the connection waits its turn.
Connection::Outcome Connection::Defer(std::string_view request, bool peerClosed)
{
    std::string kept(request);
    m_deferredRequest = std::move(kept);
    m_deferredPeerClosed = peerClosed;
    m_lingerAfterSending = !peerClosed && !EndsWithBlankLine(request);
    m_state = State::Deferred;
    m_waitingForBudget = true;
    m_shared.Budget.Wait(*this);
    if (peerClosed)
        StopReading();
    else if (m_shared.Settings.KeepsConnections())
        HoldReading();
    return Outcome::Waiting;
}

void Connection::Admitted()
{
    m_waitingForBudget = false;
    m_state = State::AwaitingRequest;
    std::string request = std::move(m_deferredRequest);
    m_deferredRequest = {};
    Outcome outcome = Answer(request, m_deferredPeerClosed, m_lingerAfterSending);
    if (outcome != Outcome::Closed && m_state == State::AwaitingRequest)
        AnswerGathered();
}

void Connection::LeaveBudgetQueue()
{
    if (!m_waitingForBudget)
        return;
    m_shared.Budget.Leave(*this);
    m_waitingForBudget = false;
}

bool Connection::TimedOut(gint64 now)
{
    // Waiting for the budget is the server's doing, not the peer's.
    if (m_deadline >= now || m_waitingForBudget)
        return false;
    if (m_state == State::Sending && PeerTookBytes()) {
        m_deadline = now + m_shared.Settings.SendStallMicroseconds();
        return false;
    }
    return true;
}

}
