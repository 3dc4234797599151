#include "PageServer.h"

#include "PortChoice.h"
#include "RequestHandler.h"

#include <gio/gio.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>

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
// A large entry is read from the book this much at a time, and the next
// piece only once the socket has taken the last.
constexpr size_t StreamPiece = 256 * 1024;
// All connections together hold at most this much of answers and streamed
// pieces (give or take the one answer that crosses it); a connection that
// would go beyond it waits its turn, before its request is even read.
constexpr size_t StreamBudget = 64 * 1024 * 1024;
// Freed memory is handed back to the system once this much has gathered.
constexpr size_t TrimAfterReleasing = 8 * 1024 * 1024;
// Past this share of the descriptor limit, the connections idle longest
// make room for new ones; they are closed down to the second share.
constexpr size_t CrowdedPercent = 90;
constexpr size_t RelievedPercent = 85;
// One connection sends at most this much per turn of the main loop, so a
// fast reader of a large entry cannot keep every other event waiting.
constexpr size_t SendBudgetPerTurn = 4 * StreamPiece;
// The send buffer asked for on a connection that streams (the system doubles
// it); left to itself it grows to megabytes for each slow reader.
constexpr size_t StreamSocketBuffer = 2 * StreamPiece;
// A connection that has made no progress for this long is closed: one that
// sends nothing, or one whose reader stopped taking its answer.
constexpr gint64 IdleLimitMicroseconds = 60 * G_USEC_PER_SEC;
// After answering, the peer gets this long to finish sending before we close.
constexpr gint64 LingerLimitMicroseconds = 2 * G_USEC_PER_SEC;
constexpr guint SweepIntervalSeconds = 1;
constexpr int ListenBacklog = 1024;
constexpr guint AcceptPauseMilliseconds = 100;
constexpr int AcceptsPerWakeup = 64;
constexpr int ListenPriority = G_PRIORITY_DEFAULT - 10;

class ErrorSlot {
public:
    ~ErrorSlot() { g_clear_error(&m_error); }
    GError** operator&() { return &m_error; }
    bool WouldBlock() const { return g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK); }
    bool Matches(GIOErrorEnum code) const { return g_error_matches(m_error, G_IO_ERROR, code); }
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

// One streamed piece, in pages of its own: released, it goes back to the
// system at once, whatever the allocator would keep.
class PieceBuffer {
public:
    PieceBuffer() = default;
    explicit PieceBuffer(size_t size)
    {
        void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<uint8_t*>(pages);
        m_size = size;
    }
    ~PieceBuffer() { Release(); }
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;
    PieceBuffer(PieceBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    PieceBuffer& operator=(PieceBuffer&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }

    std::span<uint8_t> Bytes() { return { m_data, m_size }; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

private:
    void Release()
    {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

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
        GSocket* Socket = nullptr;
        GSource* ReadSource = nullptr;
        GSource* WriteSource = nullptr;
        ConnectionState State = ConnectionState::AwaitingRequest;
        std::vector<uint8_t> Out;
        size_t Sent = 0;
        std::unique_ptr<EntryBodySource> Stream;
        // The piece of the stream being sent; counted in the server's budget.
        PieceBuffer Piece;
        size_t PieceSent = 0;
        bool WaitingForBudget = false;
        // Waiting for the budget before its request is read.
        bool WaitingToRead = false;
        // What Out counts in the budget.
        size_t OutCounted = 0;
        bool LingerAfterSending = false;
        gint64 Deadline = 0;
        gint64 LastActivity = 0;

        ~Connection()
        {
            DropSource(ReadSource);
            DropSource(WriteSource);
            g_socket_close(Socket, nullptr);
            g_object_unref(Socket);
        }
    };

    struct Arrival {
        std::string_view Bytes;
        bool PeerClosed = false;
        bool Failed = false;
    };

    Impl(PageServer& owner, const Book& book)
        : Owner(owner)
        , Handler(book)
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
    ShortReadRule OnShortArrival = ShortReadRule::SwitchServerOff;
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
    size_t DescriptorLimit;
    // Bytes of answers and streamed pieces held now, and the connections
    // waiting for room, in turn.
    size_t AnswerBytesHeld = 0;
    std::deque<Connection*> BudgetQueue;
    GSource* BudgetGrant = nullptr;
    size_t ReleasedSinceTrim = 0;

    bool Listening() const { return Listener != nullptr; }

    void Listen();
    void SwitchOff();

    void AttachListenSource();
    void AcceptPending();
    void PauseAccepting();
    Connection& AddConnection(GSocket*);
    void CloseConnection(Connection&);
    void CloseExpired();
    bool Crowded() const;
    size_t ExcessConnections() const;
    size_t CloseIdlest(size_t count);
    void NoteReleased(size_t bytes);
    void TrimIfReleased();

    bool TakePiece(Connection&);
    void ReleaseOut(Connection&);
    Outcome WaitToRead(Connection&);
    void ReleasePiece(Connection&);
    void LeaveBudgetQueue(Connection&);
    Outcome WaitForBudget(Connection&);
    void ScheduleBudgetGrant();
    void GrantBudget();
    static gboolean BudgetGrantDue(gpointer data);
    SendResult SendSome(Connection&, const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn);
    void ReportFailure(std::string text);
    static gboolean DeliverFailures(gpointer data);

    Arrival Receive(Connection&);
    Outcome OnReadable(Connection&);
    Outcome AnswerArrival(Connection&, const Arrival&);
    Outcome ContinueSending(Connection&, size_t turnBudget = SendBudgetPerTurn);
    Outcome FinishSending(Connection&);
    Outcome WaitUntilWritable(Connection&);
    void StopReading(Connection&);

    static gboolean ListenerReady(GSocket*, GIOCondition, gpointer data);
    static gboolean ConnectionReadable(GSocket*, GIOCondition, gpointer data);
    static gboolean ConnectionWritable(GSocket*, GIOCondition, gpointer data);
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
    Listener = socket;
    AttachListenSource();
    Sweep = g_timeout_source_new_seconds(SweepIntervalSeconds);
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
    AnswerBytesHeld = 0;
    TrimIfReleased();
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
        ErrorSlot error;
        GSocket* socket = g_socket_accept(Listener, nullptr, &error);
        if (socket) {
            // Room is made before the new connection joins, so it is never the one closed.
            if (Crowded())
                CloseIdlest(ExcessConnections());
            Connection& connection = AddConnection(socket);
            // The request has usually arrived with the connection: answer it
            // now rather than after another turn of the loop.
            if (OnReadable(connection) == Outcome::Closed && !Listener)
                return;
            continue;
        }
        if (error.Matches(G_IO_ERROR_TOO_MANY_OPEN_FILES) || error.Matches(G_IO_ERROR_NO_SPACE)) {
            // Out of descriptors: idle connections make room for the one waiting.
            if (CloseIdlest(std::max<size_t>(ExcessConnections(), 1)) > 0)
                continue;
            PauseAccepting();
        }
        if (!error.Matches(G_IO_ERROR_CONNECTION_CLOSED))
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

PageServer::Impl::Connection& PageServer::Impl::AddConnection(GSocket* socket)
{
    g_socket_set_blocking(socket, FALSE);
    auto connection = std::make_unique<Connection>();
    connection->Server = this;
    connection->Socket = socket;
    connection->LastActivity = g_get_monotonic_time();
    connection->Deadline = connection->LastActivity + IdleLimitMicroseconds;
    connection->ReadSource
        = AttachSocketSource(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), ConnectionReadable,
            connection.get(), Context);
    Connection* key = connection.get();
    Connections.emplace(key, std::move(connection));
    return *key;
}

void PageServer::Impl::CloseConnection(Connection& connection)
{
    ReleasePiece(connection);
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
        if (connection->State != ConnectionState::Sending)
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

void PageServer::Impl::CloseExpired()
{
    gint64 now = g_get_monotonic_time();
    std::vector<Connection*> expired;
    for (const auto& [key, connection] : Connections) {
        // Waiting for the budget is the server's doing, not the peer's.
        if (connection->Deadline < now && !connection->WaitingForBudget)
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
        ErrorSlot error;
        size_t room = Scratch.size() - total;
        gssize got = g_socket_receive(connection.Socket, Scratch.data() + total, room, nullptr, &error);
        if (got == 0) {
            arrival.PeerClosed = true;
            break;
        }
        if (got < 0) {
            arrival.Failed = !error.WouldBlock();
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

gboolean PageServer::Impl::ConnectionReadable(GSocket*, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Outcome outcome = connection->Server->OnReadable(*connection);
    return outcome == Outcome::Closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

Outcome PageServer::Impl::OnReadable(Connection& connection)
{
    if (connection.State == ConnectionState::AwaitingRequest && AnswerBytesHeld >= StreamBudget)
        return WaitToRead(connection);
    Arrival arrival = Receive(connection);
    if (connection.State == ConnectionState::AwaitingRequest) {
        if (arrival.Failed || (arrival.Bytes.empty() && arrival.PeerClosed)) {
            // Opened and closed with nothing sent, or an error: a disconnect, not a read.
            CloseConnection(connection);
            return Outcome::Closed;
        }
        if (arrival.Bytes.empty())
            return Outcome::Waiting;
        return AnswerArrival(connection, arrival);
    }
    // Anything arriving after the answer is dropped; the peer's end or an
    // error finishes a lingering connection.
    if (arrival.Failed || (arrival.PeerClosed && connection.State == ConnectionState::Lingering)) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    if (arrival.PeerClosed) {
        // Half closed while its answer is still going out: stop watching the read side.
        connection.LingerAfterSending = false;
        StopReading(connection);
    }
    return Outcome::Waiting;
}

void PageServer::Impl::StopReading(Connection& connection)
{
    DropSource(connection.ReadSource);
}

Outcome PageServer::Impl::AnswerArrival(Connection& connection, const Arrival& arrival)
{
    Answer answer = Handler.Handle(arrival.Bytes);
    if (answer.ReadFailed)
        ReportFailure(answer.FailureText);
    if (answer.ShortRead && OnShortArrival == ShortReadRule::CloseConnection) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    if (answer.ShortRead) {
        SwitchOff();
        if (Owner.OnShortRead)
            Owner.OnShortRead();
        return Outcome::Closed;
    }
    connection.State = ConnectionState::Sending;
    connection.Out = std::move(answer.Bytes);
    connection.Sent = 0;
    connection.OutCounted = connection.Out.capacity();
    AnswerBytesHeld += connection.OutCounted;
    connection.Stream = std::move(answer.Stream);
    connection.LingerAfterSending = !arrival.PeerClosed && !EndsWithBlankLine(arrival.Bytes);
    if (arrival.PeerClosed)
        StopReading(connection);
    // A large entry's body starts on a later turn: answering stays cheap, so
    // a crowd of new connections is taken in quickly. Its socket buffers
    // little, so the next piece is read only as the reader really takes them.
    size_t turnBudget = SendBudgetPerTurn;
    if (connection.Stream) {
        int bufferBytes = static_cast<int>(StreamSocketBuffer);
        g_socket_set_option(connection.Socket, SOL_SOCKET, SO_SNDBUF, bufferBytes, nullptr);
        turnBudget = 0;
    }
    Outcome outcome = ContinueSending(connection, turnBudget);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

gboolean PageServer::Impl::ConnectionWritable(GSocket*, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Outcome outcome = connection->Server->ContinueSending(*connection);
    return outcome == Outcome::Waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Sends as much as the connection takes now; the rest waits for it to drain.
// The headers and small bodies go first, then a large entry piece by piece.
Outcome PageServer::Impl::ContinueSending(Connection& connection, size_t turnBudget)
{
    size_t sentThisTurn = 0;
    for (;;) {
        SendResult result = SendResult::Progress;
        if (connection.Sent < connection.Out.size()) {
            result = SendSome(connection, connection.Out.data(), connection.Out.size(), connection.Sent, sentThisTurn);
        } else if (connection.PieceSent < connection.Piece.Size()) {
            result = SendSome(
                connection, connection.Piece.Bytes().data(), connection.Piece.Size(), connection.PieceSent, sentThisTurn);
        } else {
            ReleaseOut(connection);
            ReleasePiece(connection);
            if (!connection.Stream || connection.Stream->Remaining() == 0)
                return FinishSending(connection);
            if (sentThisTurn >= turnBudget)
                return WaitUntilWritable(connection);
            if (!TakePiece(connection))
                return WaitForBudget(connection);
            try {
                connection.Stream->ReadInto(connection.Piece.Bytes());
            } catch (const std::exception& failure) {
                // The body cannot be completed: the peer sees it end short.
                ReportFailure(failure.what());
                CloseConnection(connection);
                return Outcome::Closed;
            }
        }
        if (result == SendResult::WouldBlock)
            return WaitUntilWritable(connection);
        if (result == SendResult::Failed) {
            CloseConnection(connection);
            return Outcome::Closed;
        }
    }
}

SendResult PageServer::Impl::SendSome(
    Connection& connection, const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn)
{
    ErrorSlot error;
    gssize count = g_socket_send(
        connection.Socket, reinterpret_cast<const gchar*>(data) + sent, size - sent, nullptr, &error);
    if (count > 0) {
        connection.LastActivity = g_get_monotonic_time();
        connection.Deadline = connection.LastActivity + IdleLimitMicroseconds;
        sent += static_cast<size_t>(count);
        sentThisTurn += static_cast<size_t>(count);
        return SendResult::Progress;
    }
    if (count < 0 && error.WouldBlock())
        return SendResult::WouldBlock;
    return SendResult::Failed;
}

// The next piece, if the budget has room and no connection waits before this one.
bool PageServer::Impl::TakePiece(Connection& connection)
{
    size_t size = std::min(StreamPiece, connection.Stream->Remaining());
    bool first = BudgetQueue.empty() || BudgetQueue.front() == &connection;
    if (!first || AnswerBytesHeld + size > StreamBudget)
        return false;
    if (!BudgetQueue.empty())
        BudgetQueue.pop_front();
    connection.WaitingForBudget = false;
    connection.Piece = PieceBuffer(size);
    connection.PieceSent = 0;
    AnswerBytesHeld += size;
    return true;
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

// The request stays in the socket until the budget has room for its answer.
Outcome PageServer::Impl::WaitToRead(Connection& connection)
{
    DropSource(connection.ReadSource);
    if (!connection.WaitingForBudget) {
        connection.WaitingForBudget = true;
        connection.WaitingToRead = true;
        BudgetQueue.push_back(&connection);
    }
    ScheduleBudgetGrant();
    return Outcome::Waiting;
}

void PageServer::Impl::ReleasePiece(Connection& connection)
{
    if (connection.Piece.Empty())
        return;
    AnswerBytesHeld -= connection.Piece.Size();
    connection.Piece = PieceBuffer();
    connection.PieceSent = 0;
    if (!BudgetQueue.empty())
        ScheduleBudgetGrant();
}

void PageServer::Impl::LeaveBudgetQueue(Connection& connection)
{
    if (!connection.WaitingForBudget)
        return;
    BudgetQueue.erase(std::remove(BudgetQueue.begin(), BudgetQueue.end(), &connection), BudgetQueue.end());
    connection.WaitingForBudget = false;
    connection.WaitingToRead = false;
    if (!BudgetQueue.empty())
        ScheduleBudgetGrant();
}

// Nothing to send until a piece is granted: the socket is not watched meanwhile.
Outcome PageServer::Impl::WaitForBudget(Connection& connection)
{
    DropSource(connection.WriteSource);
    if (!connection.WaitingForBudget) {
        connection.WaitingForBudget = true;
        BudgetQueue.push_back(&connection);
    }
    ScheduleBudgetGrant();
    return Outcome::Waiting;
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
    while (!BudgetQueue.empty()) {
        Connection* next = BudgetQueue.front();
        if (next->WaitingToRead) {
            if (AnswerBytesHeld >= StreamBudget)
                return;
            BudgetQueue.pop_front();
            next->WaitingForBudget = false;
            next->WaitingToRead = false;
            next->Deadline = g_get_monotonic_time() + IdleLimitMicroseconds;
            next->ReadSource = AttachSocketSource(next->Socket,
                static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), ConnectionReadable, next, Context);
            OnReadable(*next);
            continue;
        }
        size_t size = std::min(StreamPiece, next->Stream ? next->Stream->Remaining() : 0);
        if (AnswerBytesHeld + size > StreamBudget)
            return;
        next->Deadline = g_get_monotonic_time() + IdleLimitMicroseconds;
        Outcome outcome = ContinueSending(*next);
        // Still first in line: it could not take its piece after all.
        if (outcome != Outcome::Closed && !BudgetQueue.empty() && BudgetQueue.front() == next)
            return;
    }
}

Outcome PageServer::Impl::WaitUntilWritable(Connection& connection)
{
    if (!connection.WriteSource)
        connection.WriteSource = AttachSocketSource(connection.Socket, G_IO_OUT, ConnectionWritable, &connection, Context);
    return Outcome::Waiting;
}

// Everything queued has gone to the system. Closing now is safe unless the
// peer may still be sending: closing on unread data resets the connection
// and can destroy the answer in flight, so then shut our side and wait.
Outcome PageServer::Impl::FinishSending(Connection& connection)
{
    connection.Stream.reset();
    ReleasePiece(connection);
    DropSource(connection.WriteSource);
    if (!connection.LingerAfterSending || !connection.ReadSource) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    g_socket_shutdown(connection.Socket, FALSE, TRUE, nullptr);
    connection.State = ConnectionState::Lingering;
    connection.Deadline = g_get_monotonic_time() + LingerLimitMicroseconds;
    return Outcome::DoneSending;
}

PageServer::PageServer(const Book& book)
    : m_impl(std::make_unique<Impl>(*this, book))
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

void PageServer::SetShortReadRule(ShortReadRule rule)
{
    m_impl->OnShortArrival = rule;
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

bool PageServer::StartOnRandomPort(PseudoRandom& generator, const MessageBoxHook& messageBox)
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
    if (messageBox)
        messageBox(NoPortText, NoPortCaption);
    return false;
}

}
