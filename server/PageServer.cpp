#include "PageServer.h"

#include "PortChoice.h"
#include "RequestHandler.h"
#include "RequestParsing.h"
#include "ResponseComposition.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <malloc.h>
#include <sys/resource.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <ctime>
#include <deque>
#include <span>
#include <utility>
#include <unordered_map>
#include <vector>

namespace quire {

namespace {

// One arrival is read up to this much; anything beyond it is a later arrival.
constexpr size_t ReceiveLimit = 64 * 1024;
// A streamed body is read from its source a piece at a time into one buffer
// that all connections share; what the socket does not take is given back to
// the source and read again later, so no connection holds a piece. A piece is
// the running streams' share of the budget, within these bounds: one stream
// alone reads pieces that stay in the processor's cache between the read and
// the send, and a thousand read small ones.
constexpr size_t LargestPiece = 256 * 1024;
constexpr size_t SmallestPiece = 16 * 1024;
constexpr size_t StreamBudget = 8 * 1024 * 1024;
// One connection sends at most this many pieces per turn of the main loop, so
// a fast reader of a large entry cannot keep every other event waiting: a
// turn over every stream sends at most this many budgets.
constexpr size_t PiecesPerTurn = 4;
// The send buffer asked of the system for each stream, its share of this
// budget within these bounds: large enough for one stream to run at the
// loopback's speed, small for a crowd of slow readers, each of which would
// otherwise be given megabytes by the system.
constexpr int SendBufferBudget = 64 * 1024 * 1024;
constexpr int SmallestSendBuffer = 64 * 1024;
constexpr int LargestSendBuffer = 4 * 1024 * 1024;
// Answers held whole in memory (entries up to the large-entry threshold), all
// connections together. Past it, a request whose answer would hold more than
// SmallAnswer waits for room; a smaller answer never waits.
constexpr size_t AnswerBudget = 32 * 1024 * 1024;
constexpr size_t SmallAnswer = 64 * 1024;
// Freed memory is handed back to the system once this much has gathered.
constexpr size_t TrimAfterReleasing = 8 * 1024 * 1024;
// Past this share of the descriptor limit, the connections idle longest
// make room for new ones; they are closed down to the second share.
constexpr size_t CrowdedPercent = 90;
constexpr size_t RelievedPercent = 85;
// After answering, the peer gets this long to finish sending before we close.
constexpr gint64 LingerLimitMicroseconds = 2 * G_USEC_PER_SEC;
constexpr gint64 LongestSweepMilliseconds = 1000;
constexpr gint64 ShortestSweepMilliseconds = 20;
constexpr int ListenBacklog = 1024;
constexpr guint AcceptPauseMilliseconds = 100;
constexpr int AcceptsPerWakeup = 64;
constexpr int ListenPriority = G_PRIORITY_DEFAULT - 10;

class ErrorSlot {
public:
    ~ErrorSlot() { g_clear_error(&m_error); }
    GError** operator&() { return &m_error; }
    std::string Text() const { return m_error ? m_error->message : "unknown error"; }

private:
    GError* m_error = nullptr;
};

// True when what arrived ends with the blank line that ends a request's
// headers: the peer has nothing more to send, so closing cannot race its data.
bool EndsWithBlankLine(std::string_view received)
{
    return received.ends_with("\n\n") || received.ends_with("\r\n\r\n");
}

// A connection is a plain descriptor: GSocket's bookkeeping costs several
// system calls per connection, a fair share of answering a small page.
GSource* AttachDescriptorSource(int fd, GIOCondition condition, GUnixFDSourceFunc callback, gpointer data,
    GMainContext* context)
{
    GSource* source = g_unix_fd_source_new(fd, condition);
    g_source_set_callback(source, G_SOURCE_FUNC(callback), data, nullptr);
    g_source_attach(source, context);
    return source;
}

GSource* AttachSocketSource(GSocket* socket, GIOCondition condition, GSocketSourceFunc callback, gpointer data,
    GMainContext* context)
{
    GSource* source = g_socket_create_source(socket, condition, nullptr);
    g_source_set_callback(source, G_SOURCE_FUNC(callback), data, nullptr);
    g_source_attach(source, context);
    return source;
}

void DropSource(GSource*& source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// The soft descriptor limit goes up to the hard one, once: every connection
// costs one, and the soft default is small for a server.
size_t RaiseDescriptorLimit()
{
    rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(limit.rlim_cur);
}

enum class SendResult {
    Progress,
    WouldBlock,
    Failed,
};

enum class ConnectionState {
    AwaitingRequest,
    // The request is read; its answer waits for room in the answer budget.
    Deferred,
    Sending,
    // Everything is sent and our side shut; waiting for the peer's end.
    Lingering,
};

// What became of a connection after an event: handlers must not touch a Closed one.
enum class Outcome {
    Closed,
    Waiting,
    DoneSending,
};

}

struct PageServer::Impl {
    struct Connection {
        Impl* Server = nullptr;
        int Socket = -1;
        // Watched only once the first read found the request not yet there,
        // which spares a request that came with its connection two system calls.
        GSource* ReadSource = nullptr;
        // The peer has ended its side: there is nothing more to read.
        bool PeerEnded = false;
        GSource* WriteSource = nullptr;
        ConnectionState State = ConnectionState::AwaitingRequest;
        // The arrivals of a request sent in pieces.
        RequestGatherer Gatherer;
        // A request whose answer waits for room, and whether its peer had closed.
        std::string DeferredRequest;
        bool DeferredPeerClosed = false;
        bool WaitingForBudget = false;
        std::vector<uint8_t> Out;
        size_t Sent = 0;
        // What Out counts in the answer budget.
        size_t OutCounted = 0;
        std::unique_ptr<EntryBodySource> Stream;
        // The send buffer last asked for, 0 until the stream starts.
        int SendBuffer = 0;
        bool LingerAfterSending = false;
        // The answer being sent leaves the connection open for the next request.
        bool KeepOpen = false;
        // What arrives now belongs to a later request: it stays in the
        // system's buffer until this answer is out.
        bool HoldArrivals = false;
        // Open after an answer, waiting for the next request; counted in IdleKept.
        bool Idle = false;
        bool AnsweredBefore = false;
        // Bytes the system held for the peer when sending last stopped to
        // wait, or when last looked at since.
        int QueuedForPeer = 0;
        gint64 Deadline = 0;
        gint64 LastActivity = 0;

        ~Connection()
        {
            DropSource(ReadSource);
            DropSource(WriteSource);
            ::close(Socket);
        }
    };

    struct Arrival {
        std::string_view Bytes;
        bool PeerClosed = false;
        bool Failed = false;
    };

    template <typename Entries>
    Impl(PageServer& owner, const Entries& entries)
        : Owner(owner)
        , Handler(entries)
        , Context(g_main_context_ref_thread_default())
        , Scratch(ReceiveLimit)
        , DescriptorLimit(RaiseDescriptorLimit())
    {
    }

    ~Impl()
    {
        SwitchOff();
        DropSource(FailureReport);
        DropSource(BudgetGrant);
        g_main_context_unref(Context);
    }

    PageServer& Owner;
    RequestHandler Handler;
    RequestRule TakeRequests = RequestRule::EachArrival;
    bool Preview = false;
    size_t IdleKept = 0;
    Limits ConnectionLimits;
    GMainContext* Context;
    int Port = 18000;
    GSocket* Listener = nullptr;
    GSource* ListenSource = nullptr;
    GSource* AcceptPause = nullptr;
    GSource* Sweep = nullptr;
    // Failures are reported from a later turn of the loop: the report may
    // run a nested loop (a message box), which must not find us mid-answer.
    GSource* FailureReport = nullptr;
    std::vector<std::string> PendingFailures;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> Connections;
    std::vector<char> Scratch;
    // The one buffer every stream reads its pieces into.
    std::vector<uint8_t> PieceScratch;
    size_t DescriptorLimit;
    size_t RunningStreams = 0;
    // Bytes of answers held whole now, and the requests waiting for room, in turn.
    size_t AnswerBytesHeld = 0;
    std::deque<Connection*> BudgetQueue;
    GSource* BudgetGrant = nullptr;
    size_t ReleasedSinceTrim = 0;

    bool Listening() const { return Listener != nullptr; }
    bool KeepsConnections() const { return Preview && TakeRequests == RequestRule::WholeRequest; }

    void Listen();
    void SwitchOff();

    void AttachListenSource();
    void AcceptPending();
    void PauseAccepting();
    Connection& AddConnection(int socket);
    void CloseConnection(Connection&);
    void CloseExpired();
    bool PeerTookBytes(Connection&);
    void NoteQueuedForPeer(Connection&);
    bool Crowded() const;
    size_t ExcessConnections() const;
    size_t CloseIdlest(size_t count);
    void NoteReleased(size_t bytes);
    void TrimIfReleased();
    guint SweepMilliseconds() const;
    gint64 SendStallMicroseconds() const;

    size_t PieceSize() const;
    int SendBufferSize() const;
    void AdaptSendBuffer(Connection&);
    void DropStream(Connection&);
    void ReleaseOut(Connection&);
    void LeaveBudgetQueue(Connection&);
    Outcome Defer(Connection&, std::string_view request, bool peerClosed);
    void ScheduleBudgetGrant();
    void GrantBudget();
    static gboolean BudgetGrantDue(gpointer data);
    SendResult SendSome(Connection&, const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn);
    void ReportFailure(std::string text);
    static gboolean DeliverFailures(gpointer data);

    Arrival Receive(Connection&);
    Outcome OnReadable(Connection&);
    Outcome TakeArrival(Connection&, const Arrival&);
    Outcome GatherArrival(Connection&, const Arrival&);
    Outcome AnswerGathered(Connection&);
    Outcome AwaitNextRequest(Connection&);
    void SetIdle(Connection&, bool idle);
    void HoldReading(Connection&);
    Outcome Answer(Connection&, std::string_view request, bool peerClosed, bool lingerAfterSending);
    Outcome RefuseTooLarge(Connection&);
    Outcome ShortArrival(Connection&);
    void StartSending(Connection&, std::vector<uint8_t> bytes, bool lingerAfterSending);
    Outcome ContinueSending(Connection&, size_t turnBudget);
    Outcome SendStreamPieces(Connection&, size_t& sentThisTurn, size_t turnBudget);
    Outcome FinishSending(Connection&);
    static bool ClosesAfterAnswer(const Connection&);
    Outcome WaitUntilWritable(Connection&);
    void StopReading(Connection&);
    void WatchReading(Connection&);

    static gboolean ListenerReady(GSocket*, GIOCondition, gpointer data);
    static gboolean ConnectionReadable(int, GIOCondition, gpointer data);
    static gboolean ConnectionWritable(int, GIOCondition, gpointer data);
    static gboolean SweepTick(gpointer data);
    static gboolean AcceptPauseOver(gpointer data);
};

void PageServer::Impl::Listen()
{
    ErrorSlot error;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    if (!socket)
        throw ServerError("cannot create a socket: " + error.Text());
    g_socket_set_blocking(socket, FALSE);
    g_socket_set_listen_backlog(socket, ListenBacklog);

    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(Port));
    // Address reuse lets a restart take the same port while old connections linger in TIME_WAIT.
    bool listening = g_socket_bind(socket, address, TRUE, &error) && g_socket_listen(socket, &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
        throw ServerError("cannot listen on 127.0.0.1 port " + std::to_string(Port) + ": " + error.Text());
    }
    if (Port == 0) {
        GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
        if (bound) {
            Port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
    }
    Handler.SetServedPort(Port);
    Listener = socket;
    AttachListenSource();
    Sweep = g_timeout_source_new(SweepMilliseconds());
    g_source_set_callback(Sweep, SweepTick, this, nullptr);
    g_source_attach(Sweep, Context);
}

void PageServer::Impl::SwitchOff()
{
    DropSource(ListenSource);
    DropSource(AcceptPause);
    DropSource(Sweep);
    if (Listener) {
        g_socket_close(Listener, nullptr);
        g_object_unref(Listener);
        Listener = nullptr;
    }
    BudgetQueue.clear();
    DropSource(BudgetGrant);
    Connections.clear();
    IdleKept = 0;
    RunningStreams = 0;
    AnswerBytesHeld = 0;
    PieceScratch = {};
    TrimIfReleased();
}

// The limits are checked a few times within the shortest of them.
guint PageServer::Impl::SweepMilliseconds() const
{
    gint64 shortest = std::min(ConnectionLimits.SendStall.count(), ConnectionLimits.RequestWait.count());
    return static_cast<guint>(std::clamp<gint64>(shortest / 4, ShortestSweepMilliseconds, LongestSweepMilliseconds));
}

gint64 PageServer::Impl::SendStallMicroseconds() const
{
    return ConnectionLimits.SendStall.count() * 1000;
}

// New connections are taken before more bytes go to those already answered:
// a crowd of readers draining large entries must not keep a client waiting
// in the listen queue.
void PageServer::Impl::AttachListenSource()
{
    ListenSource = AttachSocketSource(Listener, G_IO_IN, ListenerReady, this, Context);
    g_source_set_priority(ListenSource, ListenPriority);
}

gboolean PageServer::Impl::ListenerReady(GSocket*, GIOCondition, gpointer data)
{
    static_cast<Impl*>(data)->AcceptPending();
    return G_SOURCE_CONTINUE;
}

void PageServer::Impl::AcceptPending()
{
    for (int i = 0; i < AcceptsPerWakeup && Listener; ++i) {
        int socket = ::accept4(g_socket_get_fd(Listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            // Room is made before the new connection joins, so it is never the one closed.
            if (Crowded())
                CloseIdlest(ExcessConnections());
            Connection& connection = AddConnection(socket);
            // The request has usually arrived with the connection: answer it
            // now rather than after another turn of the loop.
            if (OnReadable(connection) == Outcome::Closed) {
                if (!Listener)
                    return;
                continue;
            }
            WatchReading(connection);
            continue;
        }
        int failure = errno;
        if (failure == EMFILE || failure == ENFILE || failure == ENOBUFS || failure == ENOMEM) {
            // Out of descriptors: idle connections make room for the one waiting.
            if (CloseIdlest(std::max<size_t>(ExcessConnections(), 1)) > 0)
                continue;
            PauseAccepting();
            return;
        }
        // A connection that ended before it was taken leaves the others waiting.
        if (failure != ECONNABORTED && failure != EINTR && failure != EPROTO)
            return;
    }
}

// Out of descriptors the listener stays readable; stop watching it for a
// moment instead of spinning until some connection ends.
void PageServer::Impl::PauseAccepting()
{
    if (AcceptPause)
        return;
    DropSource(ListenSource);
    AcceptPause = g_timeout_source_new(AcceptPauseMilliseconds);
    g_source_set_callback(AcceptPause, AcceptPauseOver, this, nullptr);
    g_source_attach(AcceptPause, Context);
}

gboolean PageServer::Impl::AcceptPauseOver(gpointer data)
{
    auto* server = static_cast<Impl*>(data);
    g_source_unref(server->AcceptPause);
    server->AcceptPause = nullptr;
    if (server->Listener)
        server->AttachListenSource();
    return G_SOURCE_REMOVE;
}

PageServer::Impl::Connection& PageServer::Impl::AddConnection(int socket)
{
    auto connection = std::make_unique<Connection>();
    connection->Server = this;
    connection->Socket = socket;
    // Answers on a kept connection are single sends that must not wait for
    // the peer's acknowledgement of the one before.
    if (KeepsConnections()) {
        int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    connection->LastActivity = g_get_monotonic_time();
    // The whole request must come within this; arrivals do not extend it.
    connection->Deadline = connection->LastActivity + ConnectionLimits.RequestWait.count() * 1000;
    Connection* key = connection.get();
    Connections.emplace(key, std::move(connection));
    return *key;
}

void PageServer::Impl::CloseConnection(Connection& connection)
{
    SetIdle(connection, false);
    DropStream(connection);
    ReleaseOut(connection);
    LeaveBudgetQueue(connection);
    Connections.erase(&connection);
}

// True when one more connection would pass the crowded share of the limit.
bool PageServer::Impl::Crowded() const
{
    return (Connections.size() + 1) * 100 > DescriptorLimit * CrowdedPercent;
}

// How many connections are beyond the relieved share of the limit.
size_t PageServer::Impl::ExcessConnections() const
{
    size_t relieved = DescriptorLimit * RelievedPercent / 100;
    return Connections.size() > relieved ? Connections.size() - relieved : 0;
}

// Closes up to count connections that wait for a request or for their
// peer's end, those idle longest first; one being answered is never closed.
size_t PageServer::Impl::CloseIdlest(size_t count)
{
    std::vector<Connection*> idle;
    for (const auto& [key, connection] : Connections) {
        if (connection->State == ConnectionState::AwaitingRequest || connection->State == ConnectionState::Lingering)
            idle.push_back(key);
    }
    count = std::min(count, idle.size());
    std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
        [](const Connection* a, const Connection* b) { return a->LastActivity < b->LastActivity; });
    for (size_t i = 0; i < count; ++i)
        CloseConnection(*idle[i]);
    return count;
}

void PageServer::Impl::NoteReleased(size_t bytes)
{
    ReleasedSinceTrim += bytes;
}

// Answers of up to 1.5 MB are ordinary allocations; after many of them are
// freed the allocator is asked to give the pages back.
void PageServer::Impl::TrimIfReleased()
{
    if (ReleasedSinceTrim < TrimAfterReleasing && !Connections.empty())
        return;
    if (ReleasedSinceTrim > 0)
        ::malloc_trim(0);
    ReleasedSinceTrim = 0;
}

void PageServer::Impl::ReportFailure(std::string text)
{
    PendingFailures.push_back(std::move(text));
    if (FailureReport)
        return;
    FailureReport = g_idle_source_new();
    g_source_set_callback(FailureReport, DeliverFailures, this, nullptr);
    g_source_attach(FailureReport, Context);
}

gboolean PageServer::Impl::DeliverFailures(gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    DropSource(self->FailureReport);
    std::vector<std::string> failures = std::move(self->PendingFailures);
    self->PendingFailures.clear();
    for (const auto& text : failures) {
        if (!self->Owner.OnAnswerFailed)
            continue;
        try {
            self->Owner.OnAnswerFailed(text);
        } catch (...) {
            // A reporter that fails has nowhere left to report to; it must
            // not unwind through the main loop.
        }
    }
    return G_SOURCE_REMOVE;
}

gboolean PageServer::Impl::SweepTick(gpointer data)
{
    static_cast<Impl*>(data)->CloseExpired();
    return G_SOURCE_CONTINUE;
}

// Our sends make no progress while the system's buffer for the peer is
// full, though the peer may be taking bytes from it all along, slowly; only
// a peer that took nothing since the last look has stalled.
bool PageServer::Impl::PeerTookBytes(Connection& connection)
{
    int before = connection.QueuedForPeer;
    NoteQueuedForPeer(connection);
    return connection.QueuedForPeer < before;
}

void PageServer::Impl::NoteQueuedForPeer(Connection& connection)
{
    int queued = 0;
    if (::ioctl(connection.Socket, SIOCOUTQ, &queued) == 0)
        connection.QueuedForPeer = queued;
}

void PageServer::Impl::CloseExpired()
{
    gint64 now = g_get_monotonic_time();
    std::vector<Connection*> expired;
    for (const auto& [key, connection] : Connections) {
        // Waiting for the budget is the server's doing, not the peer's.
        if (connection->Deadline >= now || connection->WaitingForBudget)
            continue;
        if (connection->State == ConnectionState::Sending && PeerTookBytes(*connection))
            connection->Deadline = now + SendStallMicroseconds();
        else
            expired.push_back(key);
    }
    for (Connection* connection : expired)
        CloseConnection(*connection);
    TrimIfReleased();
}

PageServer::Impl::Arrival PageServer::Impl::Receive(Connection& connection)
{
    Arrival arrival;
    size_t total = 0;
    while (total < Scratch.size()) {
        size_t room = Scratch.size() - total;
        ssize_t got = ::recv(connection.Socket, Scratch.data() + total, room, 0);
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
        connection.LastActivity = g_get_monotonic_time();
        // A short read took everything the connection held.
        if (static_cast<size_t>(got) < room)
            break;
    }
    arrival.Bytes = std::string_view(Scratch.data(), total);
    return arrival;
}

gboolean PageServer::Impl::ConnectionReadable(int, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Outcome outcome = connection->Server->OnReadable(*connection);
    return outcome == Outcome::Closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

Outcome PageServer::Impl::OnReadable(Connection& connection)
{
    Arrival arrival = Receive(connection);
    if (connection.State == ConnectionState::AwaitingRequest) {
        if (arrival.Failed) {
            CloseConnection(connection);
            return Outcome::Closed;
        }
        return TakeRequests == RequestRule::EachArrival ? TakeArrival(connection, arrival)
                                                        : GatherArrival(connection, arrival);
    }
    // Anything arriving after the request is dropped; the peer's end or an
    // error finishes a lingering connection.
    if (arrival.Failed || (arrival.PeerClosed && connection.State == ConnectionState::Lingering)) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    if (arrival.PeerClosed) {
        // Half closed while its answer is still to go out: stop watching the read side.
        connection.LingerAfterSending = false;
        connection.DeferredPeerClosed = true;
        StopReading(connection);
    }
    return Outcome::Waiting;
}

// Every arrival is a request of its own.
Outcome PageServer::Impl::TakeArrival(Connection& connection, const Arrival& arrival)
{
    if (arrival.Bytes.empty()) {
        if (!arrival.PeerClosed)
            return Outcome::Waiting;
        // Opened and closed with nothing sent: a disconnect, not a read.
        CloseConnection(connection);
        return Outcome::Closed;
    }
    bool linger = !arrival.PeerClosed && !EndsWithBlankLine(arrival.Bytes);
    return Answer(connection, arrival.Bytes, arrival.PeerClosed, linger);
}

// Arrivals are gathered until the blank line; a peer that ends its side
// before it gets the request as far as it came.
Outcome PageServer::Impl::GatherArrival(Connection& connection, const Arrival& arrival)
{
    connection.Gatherer.Add(arrival.Bytes);
    if (arrival.PeerClosed)
        StopReading(connection);
    return AnswerGathered(connection);
}

// Answers the requests gathered on a connection one after the other, in the
// order they came, for as long as each answer goes out at once; a peer that
// ended its side gets the last request as far as it came.
Outcome PageServer::Impl::AnswerGathered(Connection& connection)
{
    while (connection.State == ConnectionState::AwaitingRequest) {
        RequestGatherer::State state = connection.Gatherer.Current();
        if (state == RequestGatherer::State::TooLarge)
            return RefuseTooLarge(connection);
        bool peerClosed = connection.PeerEnded;
        if (state == RequestGatherer::State::Incomplete) {
            if (!peerClosed) {
                SetIdle(connection, connection.AnsweredBefore && connection.Gatherer.Text().empty());
                WatchReading(connection);
                return Outcome::Waiting;
            }
            if (connection.Gatherer.Text().empty()) {
                CloseConnection(connection);
                return Outcome::Closed;
            }
            return Answer(connection, connection.Gatherer.Text(), true, false);
        }
        // Bytes after the request: the peer may still be sending.
        bool linger = !peerClosed && connection.Gatherer.HasMore();
        if (Answer(connection, connection.Gatherer.Text(), peerClosed, linger) == Outcome::Closed)
            return Outcome::Closed;
    }
    return Outcome::Waiting;
}

// The answer is out and the connection stays: the next request is what came
// after this one, or what comes within the request time limit.
Outcome PageServer::Impl::AwaitNextRequest(Connection& connection)
{
    connection.KeepOpen = false;
    connection.HoldArrivals = false;
    connection.LingerAfterSending = false;
    connection.AnsweredBefore = true;
    connection.State = ConnectionState::AwaitingRequest;
    connection.LastActivity = g_get_monotonic_time();
    connection.Deadline = connection.LastActivity + ConnectionLimits.RequestWait.count() * 1000;
    connection.Gatherer.Next();
    return Outcome::DoneSending;
}

// Past the limit, the connection idle longest makes way.
void PageServer::Impl::SetIdle(Connection& connection, bool idle)
{
    if (idle == connection.Idle)
        return;
    connection.Idle = idle;
    if (!idle) {
        --IdleKept;
        return;
    }
    ++IdleKept;
    if (IdleKept <= IdleConnectionLimit)
        return;
    Connection* idlest = nullptr;
    for (const auto& [key, other] : Connections) {
        if (other->Idle && other.get() != &connection && (!idlest || other->LastActivity < idlest->LastActivity))
            idlest = key;
    }
    if (idlest)
        CloseConnection(*idlest);
}

// Nothing more is read until the answer is out, so a peer's next requests
// wait in the system's buffer, not in ours.
void PageServer::Impl::HoldReading(Connection& connection)
{
    DropSource(connection.ReadSource);
    connection.HoldArrivals = true;
}

// The peer is still sending: the answer goes out, then our side shuts and
// the rest of its request is read and dropped until it ends.
Outcome PageServer::Impl::RefuseTooLarge(Connection& connection)
{
    SetIdle(connection, false);
    connection.KeepOpen = false;
    connection.HoldArrivals = false;
    std::string_view refusal = RequestTooLargeResponse();
    StartSending(connection, std::vector<uint8_t>(refusal.begin(), refusal.end()), true);
    Outcome outcome = ContinueSending(connection, SmallAnswer);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

// Only this connection ends: one peer's few bytes must not stop the others'
// answers, nor the listener.
Outcome PageServer::Impl::ShortArrival(Connection& connection)
{
    CloseConnection(connection);
    return Outcome::Closed;
}

Outcome PageServer::Impl::Answer(
    Connection& connection, std::string_view request, bool peerClosed, bool lingerAfterSending)
{
    // Past the budget only an answer that would hold much waits; finding
    // that out costs a lookup, so it is asked only then.
    SetIdle(connection, false);
    if (AnswerBytesHeld >= AnswerBudget && Handler.HeldBytes(request) > SmallAnswer)
        return Defer(connection, request, peerClosed);
    quire::Answer answer = Handler.Handle(request);
    if (answer.ReadFailed)
        ReportFailure(answer.FailureText);
    if (answer.ShortRead)
        return ShortArrival(connection);
    connection.Stream = std::move(answer.Stream);
    // A peer that ended its side is kept only for the requests it sent before.
    connection.KeepOpen = KeepsConnections() && answer.KeepOpen && (!peerClosed || connection.Gatherer.HasMore());
    if (connection.KeepOpen) {
        HoldReading(connection);
    } else if (connection.HoldArrivals) {
        // Unread bytes may wait in the system: closing on them would reset
        // the connection under the answer.
        connection.HoldArrivals = false;
        lingerAfterSending = true;
    }
    StartSending(connection, std::move(answer.Bytes), lingerAfterSending && !peerClosed);
    if (peerClosed)
        StopReading(connection);
    // A large entry's body starts on a later turn: answering stays cheap, so
    // a crowd of new connections is taken in quickly.
    size_t turnBudget = SmallAnswer;
    if (connection.Stream) {
        ++RunningStreams;
        turnBudget = 0;
    }
    Outcome outcome = ContinueSending(connection, turnBudget);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

void PageServer::Impl::StartSending(Connection& connection, std::vector<uint8_t> bytes, bool lingerAfterSending)
{
    connection.State = ConnectionState::Sending;
    connection.Out = std::move(bytes);
    connection.Sent = 0;
    connection.OutCounted = connection.Out.capacity();
    AnswerBytesHeld += connection.OutCounted;
    connection.LingerAfterSending = lingerAfterSending;
    connection.Deadline = g_get_monotonic_time() + SendStallMicroseconds();
}

// The request is kept, nothing is read for it, and its connection waits its turn.
Outcome PageServer::Impl::Defer(Connection& connection, std::string_view request, bool peerClosed)
{
    std::string kept(request);
    connection.DeferredRequest = std::move(kept);
    connection.DeferredPeerClosed = peerClosed;
    connection.LingerAfterSending = !peerClosed && !EndsWithBlankLine(request);
    connection.State = ConnectionState::Deferred;
    connection.WaitingForBudget = true;
    BudgetQueue.push_back(&connection);
    if (peerClosed)
        StopReading(connection);
    else if (KeepsConnections())
        HoldReading(connection);
    return Outcome::Waiting;
}

void PageServer::Impl::StopReading(Connection& connection)
{
    DropSource(connection.ReadSource);
    connection.PeerEnded = true;
}

void PageServer::Impl::WatchReading(Connection& connection)
{
    if (connection.ReadSource || connection.PeerEnded || connection.HoldArrivals)
        return;
    connection.ReadSource = AttachDescriptorSource(connection.Socket,
        static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), ConnectionReadable, &connection, Context);
}

gboolean PageServer::Impl::ConnectionWritable(int, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Impl* server = connection->Server;
    Outcome outcome = server->ContinueSending(*connection, PiecesPerTurn * server->PieceSize());
    // Kept open: on to the requests that came after this one.
    if (outcome == Outcome::DoneSending && connection->State == ConnectionState::AwaitingRequest)
        outcome = server->AnswerGathered(*connection);
    return outcome == Outcome::Waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Sends as much as the connection takes now; the rest waits for it to drain.
// The headers and small bodies go first, then a large entry piece by piece.
Outcome PageServer::Impl::ContinueSending(Connection& connection, size_t turnBudget)
{
    size_t sentThisTurn = 0;
    while (connection.Sent < connection.Out.size()) {
        SendResult result = SendSome(connection, connection.Out.data(), connection.Out.size(), connection.Sent, sentThisTurn);
        if (result == SendResult::WouldBlock)
            return WaitUntilWritable(connection);
        if (result == SendResult::Failed) {
            CloseConnection(connection);
            return Outcome::Closed;
        }
    }
    ReleaseOut(connection);
    if (!connection.Stream || connection.Stream->Remaining() == 0)
        return FinishSending(connection);
    return SendStreamPieces(connection, sentThisTurn, turnBudget);
}

Outcome PageServer::Impl::SendStreamPieces(Connection& connection, size_t& sentThisTurn, size_t turnBudget)
{
    AdaptSendBuffer(connection);
    if (PieceScratch.empty())
        PieceScratch.resize(LargestPiece);
    size_t pieceSize = PieceSize();
    EntryBodySource& stream = *connection.Stream;
    while (stream.Remaining() > 0) {
        if (sentThisTurn >= turnBudget)
            return WaitUntilWritable(connection);
        SendResult result = SendResult::Progress;
        try {
            size_t count = stream.ReadInto(std::span(PieceScratch).first(std::min(pieceSize, stream.Remaining())));
            size_t sent = 0;
            while (sent < count && result == SendResult::Progress)
                result = SendSome(connection, PieceScratch.data(), count, sent, sentThisTurn);
            if (sent < count)
                stream.GiveBack(count - sent);
        } catch (const std::exception& failure) {
            // The body cannot be completed: the peer sees it end short.
            ReportFailure(failure.what());
            CloseConnection(connection);
            return Outcome::Closed;
        }
        if (result == SendResult::WouldBlock)
            return WaitUntilWritable(connection);
        if (result == SendResult::Failed) {
            CloseConnection(connection);
            return Outcome::Closed;
        }
    }
    return FinishSending(connection);
}

SendResult PageServer::Impl::SendSome(
    Connection& connection, const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn)
{
    // When the connection closes as soon as this answer is out, its last
    // bytes wait for the close, so they and the end of the connection travel
    // in one packet.
    int flags = MSG_NOSIGNAL;
    if (ClosesAfterAnswer(connection))
        flags |= MSG_MORE;
    ssize_t count = ::send(connection.Socket, data + sent, size - sent, flags);
    if (count < 0 && errno == EINTR)
        return SendResult::Progress;
    if (count > 0) {
        connection.LastActivity = g_get_monotonic_time();
        connection.Deadline = connection.LastActivity + SendStallMicroseconds();
        sent += static_cast<size_t>(count);
        sentThisTurn += static_cast<size_t>(count);
        return SendResult::Progress;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return SendResult::WouldBlock;
    return SendResult::Failed;
}

// Each running stream's share of the budget, within the piece bounds.
size_t PageServer::Impl::PieceSize() const
{
    size_t share = StreamBudget / std::max<size_t>(RunningStreams, 1);
    return std::clamp(share, SmallestPiece, LargestPiece);
}

int PageServer::Impl::SendBufferSize() const
{
    int streams = static_cast<int>(std::min<size_t>(std::max<size_t>(RunningStreams, 1), SendBufferBudget));
    return std::clamp(SendBufferBudget / streams, SmallestSendBuffer, LargestSendBuffer);
}

// Asked again only when the number of streams has changed it.
void PageServer::Impl::AdaptSendBuffer(Connection& connection)
{
    int size = SendBufferSize();
    if (size == connection.SendBuffer)
        return;
    ::setsockopt(connection.Socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    connection.SendBuffer = size;
}

void PageServer::Impl::DropStream(Connection& connection)
{
    if (!connection.Stream)
        return;
    connection.Stream.reset();
    --RunningStreams;
}

void PageServer::Impl::ReleaseOut(Connection& connection)
{
    if (connection.Out.capacity() == 0)
        return;
    AnswerBytesHeld -= connection.OutCounted;
    NoteReleased(connection.Out.capacity());
    connection.OutCounted = 0;
    connection.Out = {};
    connection.Sent = 0;
    if (!BudgetQueue.empty())
        ScheduleBudgetGrant();
}

void PageServer::Impl::LeaveBudgetQueue(Connection& connection)
{
    if (!connection.WaitingForBudget)
        return;
    BudgetQueue.erase(std::remove(BudgetQueue.begin(), BudgetQueue.end(), &connection), BudgetQueue.end());
    connection.WaitingForBudget = false;
}

// Granted from a later turn of the loop, never from inside another
// connection's sending.
void PageServer::Impl::ScheduleBudgetGrant()
{
    if (BudgetGrant || BudgetQueue.empty())
        return;
    BudgetGrant = g_idle_source_new();
    // At the sockets' own priority, so busy sockets cannot starve the waiters.
    g_source_set_priority(BudgetGrant, G_PRIORITY_DEFAULT);
    g_source_set_callback(BudgetGrant, BudgetGrantDue, this, nullptr);
    g_source_attach(BudgetGrant, Context);
}

gboolean PageServer::Impl::BudgetGrantDue(gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    DropSource(self->BudgetGrant);
    self->GrantBudget();
    return G_SOURCE_REMOVE;
}

void PageServer::Impl::GrantBudget()
{
    while (!BudgetQueue.empty() && AnswerBytesHeld < AnswerBudget) {
        Connection& next = *BudgetQueue.front();
        BudgetQueue.pop_front();
        next.WaitingForBudget = false;
        next.State = ConnectionState::AwaitingRequest;
        std::string request = std::move(next.DeferredRequest);
        next.DeferredRequest = {};
        Outcome outcome = Answer(next, request, next.DeferredPeerClosed, next.LingerAfterSending);
        if (outcome != Outcome::Closed && next.State == ConnectionState::AwaitingRequest)
            AnswerGathered(next);
    }
}

Outcome PageServer::Impl::WaitUntilWritable(Connection& connection)
{
    NoteQueuedForPeer(connection);
    if (!connection.WriteSource)
        connection.WriteSource
            = AttachDescriptorSource(connection.Socket, G_IO_OUT, ConnectionWritable, &connection, Context);
    return Outcome::Waiting;
}

bool PageServer::Impl::ClosesAfterAnswer(const Connection& connection)
{
    return !connection.KeepOpen && !connection.Stream && (!connection.LingerAfterSending || connection.PeerEnded);
}

// Everything queued has gone to the system. Closing now is safe unless the
// peer may still be sending: closing on unread data resets the connection
// and can destroy the answer in flight, so then shut our side and wait.
Outcome PageServer::Impl::FinishSending(Connection& connection)
{
    DropStream(connection);
    DropSource(connection.WriteSource);
    if (connection.KeepOpen)
        return AwaitNextRequest(connection);
    if (ClosesAfterAnswer(connection)) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    WatchReading(connection);
    ::shutdown(connection.Socket, SHUT_WR);
    connection.State = ConnectionState::Lingering;
    connection.Deadline = g_get_monotonic_time() + LingerLimitMicroseconds;
    return Outcome::DoneSending;
}

PageServer::PageServer(const Book& book)
    : m_impl(std::make_unique<Impl>(*this, book))
{
}

PageServer::PageServer(const EntrySource& source)
    : m_impl(std::make_unique<Impl>(*this, source))
{
}

PageServer::~PageServer() = default;

int PageServer::Port() const
{
    return m_impl->Port;
}

void PageServer::SetPort(int port)
{
    if (Active())
        throw ServerError("the port can change only while the server is off");
    if (port < 0 || port > 65535)
        throw ServerError(std::to_string(port) + " is not a port number (0 to 65535)");
    m_impl->Port = port;
}

void PageServer::SetPreviewAnswers(PreviewAnswers answers)
{
    m_impl->Handler.SetPreviewAnswers(std::move(answers));
    m_impl->Preview = true;
}

void PageServer::SetRequestRule(RequestRule rule)
{
    m_impl->TakeRequests = rule;
}

void PageServer::SetLimits(const Limits& limits)
{
    m_impl->ConnectionLimits = limits;
    // The sweep keeps pace with the new limits.
    if (m_impl->Sweep) {
        DropSource(m_impl->Sweep);
        m_impl->Sweep = g_timeout_source_new(m_impl->SweepMilliseconds());
        g_source_set_callback(m_impl->Sweep, Impl::SweepTick, m_impl.get(), nullptr);
        g_source_attach(m_impl->Sweep, m_impl->Context);
    }
}

bool PageServer::Active() const
{
    return m_impl->Listening();
}

void PageServer::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active)
        m_impl->Listen();
    else
        m_impl->SwitchOff();
}

bool PageServer::StartOnRandomPort(PseudoRandom& generator, const MessageHook& showMessage)
{
    generator.Seed(static_cast<uint32_t>(std::time(nullptr)));
    if (Active())
        return true;
    int port = ChooseRandomPort(generator, [this](int candidate) {
        try {
            SetPort(candidate);
            SetActive(true);
            return true;
        } catch (const ServerError&) {
            SetActive(false);
            return false;
        }
    });
    if (port != 0)
        return true;
    if (showMessage)
        showMessage(NoPortTitle, NoPortText);
    return false;
}

}
