#include "AnswerBudget.h"

#include "LoopSources.h"

#include <algorithm>

namespace quire {

namespace {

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
// Freed memory is worth handing back to the system once this much has gathered.
constexpr size_t ReturnAfterReleasing = 8 * 1024 * 1024;

}

AnswerBudget::AnswerBudget(GMainContext* context)
    : m_context(context)
{
}

AnswerBudget::~AnswerBudget()
{
    m_grant.Reset();
}

void AnswerBudget::Release(size_t bytes)
{
    m_held -= bytes;
    m_releasedSinceReturn += bytes;
    if (!m_waiting.empty())
        ScheduleGrant();
}

void AnswerBudget::Wait(BudgetWaiter& waiter)
{
    m_waiting.push_back(&waiter);
}

void AnswerBudget::Leave(BudgetWaiter& waiter)
{
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), &waiter), m_waiting.end());
}

// Granted from a later turn of the loop, never from inside another
// connection's sending.
void AnswerBudget::ScheduleGrant()
{
    if (m_grant || m_waiting.empty())
        return;
    GSource* grant = g_idle_source_new();
    // At the sockets' own priority, so busy sockets cannot starve the waiters.
    g_source_set_priority(grant, G_PRIORITY_DEFAULT);
    m_grant = AttachSource(grant, GrantDue, this, m_context);
}

gboolean AnswerBudget::GrantDue(gpointer data)
{
    auto* self = static_cast<AnswerBudget*>(data);
    self->m_grant.Reset();
    self->Grant();
    return G_SOURCE_REMOVE;
}

void AnswerBudget::Grant()
{
    while (!m_waiting.empty() && m_held < Budget) {
        BudgetWaiter& next = *m_waiting.front();
        m_waiting.pop_front();
        next.Admitted();
    }
}

size_t AnswerBudget::PieceSize() const
{
    size_t share = StreamBudget / std::max<size_t>(m_runningStreams, 1);
    return std::clamp(share, SmallestPiece, LargestPiece);
}

size_t AnswerBudget::TurnAllowance() const
{
    return PiecesPerTurn * PieceSize();
}

int AnswerBudget::SendBufferSize() const
{
    int streams = static_cast<int>(std::min<size_t>(std::max<size_t>(m_runningStreams, 1), SendBufferBudget));
    return std::clamp(SendBufferBudget / streams, SmallestSendBuffer, LargestSendBuffer);
}

std::span<uint8_t> AnswerBudget::PieceBuffer()
{
    if (m_pieceBuffer.empty())
        m_pieceBuffer.resize(LargestPiece);
    return m_pieceBuffer;
}

bool AnswerBudget::TakeFreedMemory(bool connectionsLeft)
{
    if (m_releasedSinceReturn < ReturnAfterReleasing && connectionsLeft)
        return false;
    bool freed = m_releasedSinceReturn > 0;
    m_releasedSinceReturn = 0;
    return freed;
}

void AnswerBudget::Reset()
{
    m_waiting.clear();
    m_grant.Reset();
    m_runningStreams = 0;
    m_held = 0;
    m_pieceBuffer = {};
}

}
