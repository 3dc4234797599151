// The page server's own part: the connections, the listener that brings
// them, the answer budget they share and the sweep that ends the late ones
// are parts of their own; this ties them to the settings and to the owner's
// hooks.

#include "PageServer.h"

#include "AnswerBudget.h"
#include "Connection.h"
#include "ConnectionSet.h"
#include "Listener.h"
#include "LoopSources.h"
#include "PortChoice.h"
#include "ProcessResources.h"
#include "Sweep.h"

#include <ctime>
#include <utility>
#include <vector>

namespace quire {

namespace {

// One arrival is read up to this much; anything beyond it is a later arrival.
constexpr size_t ReceiveLimit = 64 * 1024;

}

struct PageServer::Impl final : ConnectionHost, ListenerEvents {
    template <typename Entries>
    Impl(PageServer& owner, const Entries& entries)
        : Owner(owner)
        , Context(g_main_context_ref_thread_default())
        , Handler(entries)
        , Budget(Context)
        , Shared { *this, Handler, Budget, Settings, Context, std::vector<char>(ReceiveLimit) }
        , Connections(DescriptorLimit())
        , Incoming(Context, *this)
        , Timeouts(Context, Connections, [this] { GiveBackMemory(); })
    {
    }

    ~Impl()
    {
        SwitchOff();
        FailureReport.Reset();
        g_main_context_unref(Context);
    }

    PageServer& Owner;
    GMainContext* Context;
    RequestHandler Handler;
    ConnectionSettings Settings;
    AnswerBudget Budget;
    ConnectionShared Shared;
    ConnectionSet Connections;
    Listener Incoming;
    Sweep Timeouts;
    int Port = 18000;
    // Failures are reported from a later turn of the loop: the report may
    // run a nested loop (a message box), which must not find us mid-answer.
    OwnedSource FailureReport;
    std::vector<std::string> PendingFailures;

    void Listen();
    void SwitchOff();
    void GiveBackMemory();
    static gboolean DeliverFailures(gpointer data);

    void Accepted(UniqueFd socket) override;
    bool MakeRoom() override { return Connections.MakeRoomWhenOut(); }
    void Close(Connection& connection) override { Connections.Close(connection); }
    void IdleChanged(Connection& connection, bool idle) override { Connections.IdleChanged(connection, idle); }
    void ReportFailure(std::string text) override;
};

void PageServer::Impl::Listen()
{
    Port = Incoming.Open(Port);
    Handler.SetServedPort(Port);
    Timeouts.Start(Settings.Limits);
}

void PageServer::Impl::SwitchOff()
{
    Incoming.Close();
    Timeouts.Stop();
    Budget.Reset();
    Connections.Clear();
    GiveBackMemory();
}

void PageServer::Impl::Accepted(UniqueFd socket)
{
    Connections.MakeRoomForOneMore();
    Connections.Add(Shared, std::move(socket)).Start();
}

void PageServer::Impl::GiveBackMemory()
{
    if (!Budget.TakeFreedMemory(!Connections.Empty()) || !Owner.OnMemoryFreed)
        return;
    try {
        Owner.OnMemoryFreed();
    } catch (...) {
        // Handing memory back is a courtesy; a hook that fails must not
        // unwind through the main loop.
    }
}

void PageServer::Impl::ReportFailure(std::string text)
{
    PendingFailures.push_back(std::move(text));
    if (FailureReport)
        return;
    FailureReport = AttachSource(g_idle_source_new(), DeliverFailures, this, Context);
}

gboolean PageServer::Impl::DeliverFailures(gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    self->FailureReport.Reset();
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
    m_impl->Settings.Preview = true;
}

void PageServer::SetRequestRule(RequestRule rule)
{
    m_impl->Settings.Rule = rule;
}

void PageServer::SetLimits(const Limits& limits)
{
    m_impl->Settings.Limits = limits;
    // The sweep keeps pace with the new limits.
    if (m_impl->Timeouts.Running())
        m_impl->Timeouts.Start(limits);
}

bool PageServer::Active() const
{
    return m_impl->Incoming.IsOpen();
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

bool PageServer::Restart(PseudoRandom& generator, const MessageHook& showMessage)
{
    SetActive(false);
    try {
        SetActive(true);
        return true;
    } catch (const ServerError&) {
        SetActive(false);
    }
    return StartOnRandomPort(generator, showMessage);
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
