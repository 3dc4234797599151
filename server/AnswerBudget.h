#pragma once

// How much memory the answers of all connections may hold, and who waits
// for room: the admission of requests, and the shares of the streams.

#include "GlibOwners.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace quire {

// A request kept until the budget has room for its answer.
class BudgetWaiter {
public:
    // There is room now: answers the kept request.
    virtual void Admitted() = 0;

protected:
    ~BudgetWaiter() = default;
};

class AnswerBudget {
public:
    // Answers held whole in memory (entries up to the large-entry
    // threshold), all connections together. Past it, a request whose answer
    // would hold more than SmallAnswer waits for room; a smaller answer never
    // waits.
    static constexpr size_t Budget = 32 * 1024 * 1024;
    static constexpr size_t SmallAnswer = 64 * 1024;

    // Grants are made on this context's loop.
    explicit AnswerBudget(GMainContext* context);
    ~AnswerBudget();
    AnswerBudget(const AnswerBudget&) = delete;
    AnswerBudget& operator=(const AnswerBudget&) = delete;

    bool Exhausted() const { return m_held >= Budget; }
    // An answer of `bytes` is held now, until Release.
    void Hold(size_t bytes) { m_held += bytes; }
    // Its memory is freed: waiters get their turn, and it counts towards
    // handing memory back.
    void Release(size_t bytes);
    // The waiter is admitted, in turn, once answers are released; it must
    // Leave before it goes away.
    void Wait(BudgetWaiter&);
    void Leave(BudgetWaiter&);

    // A large entry's body is being streamed, or is done.
    void StreamStarted() { ++m_runningStreams; }
    void StreamEnded() { --m_runningStreams; }
    // Each running stream's share of the streams' budget, within the piece bounds.
    size_t PieceSize() const;
    // What one connection sends at most in one turn of the main loop.
    size_t TurnAllowance() const;
    // The send buffer to ask of the system for each stream.
    int SendBufferSize() const;
    // The one buffer every stream reads its pieces into.
    std::span<uint8_t> PieceBuffer();

    // True, once, when enough memory has been freed since the last time to
    // be worth handing back, or when some was and no connection is left.
    bool TakeFreedMemory(bool connectionsLeft);

    // The server went off: no waiter, nothing held, no stream.
    void Reset();

private:
    void ScheduleGrant();
    void Grant();
    static gboolean GrantDue(gpointer data);

    GMainContext* m_context;
    // Bytes of answers held whole now, and the requests waiting for room, in turn.
    size_t m_held = 0;
    std::deque<BudgetWaiter*> m_waiting;
    OwnedSource m_grant;
    size_t m_runningStreams = 0;
    std::vector<uint8_t> m_pieceBuffer;
    size_t m_releasedSinceReturn = 0;
};

}
