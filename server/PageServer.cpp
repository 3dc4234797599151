#include "PageServer.h"

#include "PortChoice.h"
#include "RequestHandler.h"

#include <gio/gio.h>

#include <ctime>
#include <unordered_map>
#include <vector>

namespace quire {

namespace {

// One arrival is read up to this much; anything beyond it is a later arrival.
constexpr size_t ReceiveLimit = 64 * 1024;
// A large entry is read from the book and queued this much at a time.
constexpr size_t StreamPiece = 512 * 1024;
// One connection sends at most this much per turn of the main loop, so a
// fast reader of a large entry cannot keep every other event waiting.
constexpr size_t SendBudgetPerTurn = 4 * StreamPiece;
// A connection that has made no progress for this long is closed: one that
// sends nothing, or one whose reader stopped taking its answer.
constexpr gint64 IdleLimitMicroseconds = 60 * G_USEC_PER_SEC;
// After answering, the peer gets this long to finish sending before we close.
constexpr gint64 LingerLimitMicroseconds = 2 * G_USEC_PER_SEC;
constexpr guint SweepIntervalSeconds = 1;
constexpr int ListenBacklog = 1024;
constexpr guint AcceptPauseMilliseconds = 100;
constexpr int AcceptsPerWakeup = 64;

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
        bool LingerAfterSending = false;
        gint64 Deadline = 0;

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

    template <typename Entries>
    Impl(PageServer& owner, const Entries& entries)
        : Owner(owner)
        , Handler(entries)
        , Context(g_main_context_ref_thread_default())
        , Scratch(ReceiveLimit)
    {
    }

    ~Impl()
    {
        SwitchOff();
        DropSource(FailureReport);
        g_main_context_unref(Context);
    }

    PageServer& Owner;
    RequestHandler Handler;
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

    bool Listening() const { return Listener != nullptr; }

    void Listen();
    void SwitchOff();

    void AttachListenSource();
    void AcceptPending();
    void PauseAccepting();
    Connection& AddConnection(GSocket*);
    void CloseConnection(Connection&);
    void CloseExpired();
    void ReportFailure(std::string text);
    static gboolean DeliverFailures(gpointer data);

    Arrival Receive(Connection&);
    Outcome OnReadable(Connection&);
    Outcome AnswerArrival(Connection&, const Arrival&);
    Outcome ContinueSending(Connection&);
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
    Connections.clear();
}

void PageServer::Impl::AttachListenSource()
{
    ListenSource = AttachSocketSource(Listener, G_IO_IN, ListenerReady, this, Context);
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
            Connection& connection = AddConnection(socket);
            // The request has usually arrived with the connection: answer it
            // now rather than after another turn of the loop.
            if (OnReadable(connection) == Outcome::Closed && !Listener)
                return;
            continue;
        }
        if (error.Matches(G_IO_ERROR_TOO_MANY_OPEN_FILES) || error.Matches(G_IO_ERROR_NO_SPACE))
            PauseAccepting();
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
    connection->Deadline = g_get_monotonic_time() + IdleLimitMicroseconds;
    connection->ReadSource
        = AttachSocketSource(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), ConnectionReadable,
            connection.get(), Context);
    Connection* key = connection.get();
    Connections.emplace(key, std::move(connection));
    return *key;
}

void PageServer::Impl::CloseConnection(Connection& connection)
{
    Connections.erase(&connection);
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
        if (connection->Deadline < now)
            expired.push_back(key);
    }
    for (Connection* connection : expired)
        CloseConnection(*connection);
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
    if (answer.ShortRead) {
        SwitchOff();
        if (Owner.OnShortRead)
            Owner.OnShortRead();
        return Outcome::Closed;
    }
    connection.State = ConnectionState::Sending;
    connection.Out = std::move(answer.Bytes);
    connection.Sent = 0;
    connection.Stream = std::move(answer.Stream);
    connection.LingerAfterSending = !arrival.PeerClosed && !EndsWithBlankLine(arrival.Bytes);
    if (arrival.PeerClosed)
        StopReading(connection);
    Outcome outcome = ContinueSending(connection);
    return outcome == Outcome::Closed ? Outcome::Closed : Outcome::Waiting;
}

gboolean PageServer::Impl::ConnectionWritable(GSocket*, GIOCondition, gpointer data)
{
    auto* connection = static_cast<Connection*>(data);
    Outcome outcome = connection->Server->ContinueSending(*connection);
    return outcome == Outcome::Waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Sends as much as the connection takes now; the rest waits for it to drain.
Outcome PageServer::Impl::ContinueSending(Connection& connection)
{
    size_t sentThisTurn = 0;
    for (;;) {
        if (connection.Sent == connection.Out.size()) {
            connection.Out.clear();
            connection.Sent = 0;
            if (!connection.Stream || connection.Stream->Remaining() == 0)
                return FinishSending(connection);
            if (sentThisTurn >= SendBudgetPerTurn)
                return WaitUntilWritable(connection);
            try {
                connection.Stream->ReadInto(connection.Out, StreamPiece);
            } catch (const std::exception& failure) {
                // The body cannot be completed: the peer sees it end short.
                ReportFailure(failure.what());
                CloseConnection(connection);
                return Outcome::Closed;
            }
        }
        ErrorSlot error;
        gssize sent = g_socket_send(connection.Socket, reinterpret_cast<const gchar*>(connection.Out.data()) + connection.Sent,
            connection.Out.size() - connection.Sent, nullptr, &error);
        if (sent > 0) {
            connection.Deadline = g_get_monotonic_time() + IdleLimitMicroseconds;
            connection.Sent += static_cast<size_t>(sent);
            sentThisTurn += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && error.WouldBlock())
            return WaitUntilWritable(connection);
        CloseConnection(connection);
        return Outcome::Closed;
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
    DropSource(connection.WriteSource);
    if (!connection.LingerAfterSending || !connection.ReadSource) {
        CloseConnection(connection);
        return Outcome::Closed;
    }
    g_socket_shutdown(connection.Socket, FALSE, TRUE, nullptr);
    connection.State = ConnectionState::Lingering;
    connection.Deadline = g_get_monotonic_time() + LingerLimitMicroseconds;
    connection.Out.shrink_to_fit();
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
