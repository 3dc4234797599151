#pragma once

// One accepted connection and its states: reading (each arrival, or a
// request gathered from several), waiting for room in the answer budget,
// sending, and lingering for the peer's end. What all connections share
// comes from the server through ConnectionShared.

#include "GlibOwners.h"
#include "AnswerBudget.h"
#include "EntrySource.h"
#include "RequestHandler.h"
#include "RequestParsing.h"
#include "ServerSettings.h"
#include "UniqueFd.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

class Connection;

// What a connection asks of the server that holds it.
class ConnectionHost {
public:
    // Ends the connection and frees it; the caller touches it no more.
    virtual void Close(Connection&) = 0;
    // The connection waits idle for its next request now, or no longer.
    virtual void IdleChanged(Connection&, bool idle) = 0;
    // An entry could not be read while answering; the text says what failed.
    virtual void ReportFailure(std::string text) = 0;

protected:
    ~ConnectionHost() = default;
};

// The server's parts every connection uses, and the settings as they are now.
struct ConnectionShared {
    ConnectionHost& Host;
    const RequestHandler& Handler;
    AnswerBudget& Budget;
    const ConnectionSettings& Settings;
    GMainContext* Context;
    // One arrival is read into this, which every connection shares.
    std::vector<char> Received;
};

class Connection final : private BudgetWaiter {
public:
    Connection(ConnectionShared& shared, UniqueFd socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Answers the request that usually arrives with the connection, then
    // watches for more, unless that already ended the connection.
    void Start();

    // Any connection's accounting is let go of before it is freed: its
    // place among the idle, its stream, its answer and its place in line.
    void Detach();

    // Waiting for a request or for the peer's end: one that may be closed
    // to make room, the ones idle longest first.
    bool Closable() const { return m_state == State::AwaitingRequest || m_state == State::Lingering; }
    bool Idle() const { return m_idle; }
    gint64 LastActivity() const { return m_lastActivity; }
    // Whether the time this connection's peer was given has run out by now.
    // A peer still taking its answer, however slowly, gets more.
    bool TimedOut(gint64 now);

private:
    enum class State {
        AwaitingRequest,
        // The request is read; its answer waits for room in the answer budget.
        Deferred,
        Sending,
        // Everything is sent and our side shut; waiting for the peer's end.
        Lingering,
    };

    // What became of the connection after an event: nothing may touch a Closed one.
    enum class Outcome {
        Closed,
        Waiting,
        DoneSending,
    };

    enum class SendResult {
        Progress,
        WouldBlock,
        Failed,
    };

    struct Arrival {
        std::string_view Bytes;
        bool PeerClosed = false;
        bool Failed = false;
    };

    // Reading and answering (Connection.cpp).
    Arrival Receive();
    Outcome OnReadable();
    Outcome TakeArrival(const Arrival&);
    Outcome GatherArrival(const Arrival&);
    Outcome AnswerGathered();
    Outcome AwaitNextRequest();
    Outcome Answer(std::string_view request, bool peerClosed, bool lingerAfterSending);
    Outcome Defer(std::string_view request, bool peerClosed);
    void Admitted() override;
    Outcome RefuseTooLarge();
    Outcome End();
    void SetIdle(bool idle);
    void HoldReading();
    void StopReading();
    void WatchReading();
    static gboolean Readable(int, GIOCondition, gpointer data);

    // Sending (ConnectionSending.cpp).
    void StartSending(std::vector<uint8_t> bytes, bool lingerAfterSending);
    Outcome ContinueSending(size_t turnBudget);
    Outcome SendStreamPieces(size_t& sentThisTurn, size_t turnBudget);
    SendResult SendSome(const uint8_t* data, size_t size, size_t& sent, size_t& sentThisTurn);
    Outcome FinishSending();
    bool ClosesAfterAnswer() const;
    Outcome WaitUntilWritable();
    void AdaptSendBuffer();
    void DropStream();
    void ReleaseOut();
    void LeaveBudgetQueue();
    bool PeerTookBytes();
    void NoteQueuedForPeer();
    static gboolean Writable(int, GIOCondition, gpointer data);

    ConnectionShared& m_shared;
    UniqueFd m_socket;
    // Watched only once the first read found the request not yet there,
    // which spares a request that came with its connection two system calls.
    OwnedSource m_readSource;
    // The peer has ended its side: there is nothing more to read.
    bool m_peerEnded = false;
    OwnedSource m_writeSource;
    State m_state = State::AwaitingRequest;
    // The arrivals of a request sent in pieces.
    RequestGatherer m_gatherer;
    // A request whose answer waits for room, and whether its peer had closed.
    std::string m_deferredRequest;
    bool m_deferredPeerClosed = false;
    bool m_waitingForBudget = false;
    std::vector<uint8_t> m_out;
    size_t m_sent = 0;
    // What m_out counts in the answer budget.
    size_t m_outCounted = 0;
    std::unique_ptr<EntryBodySource> m_stream;
    // The send buffer last asked for, 0 until the stream starts.
    int m_sendBuffer = 0;
    bool m_lingerAfterSending = false;
    // The answer being sent leaves the connection open for the next request.
    bool m_keepOpen = false;
    // What arrives now belongs to a later request: it stays in the
    // system's buffer until this answer is out.
    bool m_holdArrivals = false;
    // Open after an answer, waiting for the next request; counted among the idle.
    bool m_idle = false;
    bool m_answeredBefore = false;
    // Bytes the system held for the peer when sending last stopped to
    // wait, or when last looked at since.
    int m_queuedForPeer = 0;
    gint64 m_deadline = 0;
    gint64 m_lastActivity = 0;
};

}
