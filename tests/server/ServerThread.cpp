/*
 * Runs a PageServer on a GLib loop in a thread of its own. The constructor returns once Run has
 * made the server active, or rethrows the exception that stopped it. Later calls to the server go
 * through OnServerThread, which hands work to that loop and waits for it, while failure reports
 * come back through a list guarded by a mutex.
 */
#include "ServerThread.h"

namespace quire::test {

ServerThread::ServerThread(const Book& book)
    : m_book(book)
    , m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
    std::promise<void> started;
    auto ready = started.get_future();
    m_thread = std::thread([this, &started] { Run(started); });
    ready.get();
}

ServerThread::~ServerThread()
{
    // The loop is told to quit from its own thread, and the join comes before the unrefs because
    // Run uses the loop and the context until it ends.
    OnServerThread([this](PageServer&) { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void ServerThread::Run(std::promise<void>& started)
{
    g_main_context_push_thread_default(m_context);
    try {
        m_server = std::make_unique<PageServer>(m_book);
        m_server->OnAnswerFailed = [this](const std::string& text) {
            std::lock_guard lock(m_reportsMutex);
            m_failures.push_back(text);
            m_reported.notify_all();
        };
        m_server->SetPort(0);
        m_server->SetActive(true);
        m_port = m_server->Port();
        started.set_value();
    } catch (...) {
        started.set_exception(std::current_exception());
        g_main_context_pop_thread_default(m_context);
        return;
    }
    g_main_loop_run(m_loop);
    // The server is destroyed on the thread that made it, while its context is still the thread's
    // default.
    m_server.reset();
    g_main_context_pop_thread_default(m_context);
}

void ServerThread::OnServerThread(std::function<void(PageServer&)> work)
{
    struct Call {
        std::function<void(PageServer&)> Work;
        PageServer* Server;
        std::promise<void> Done;
    };
    Call call { std::move(work), m_server.get(), {} };
    auto done = call.Done.get_future();
    g_main_context_invoke(
        m_context,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Call*>(data);
            try {
                pending->Work(*pending->Server);
                pending->Done.set_value();
            } catch (...) {
                // An exception from the work reaches the caller through the promise, since it must
                // not unwind through GLib's C frames.
                pending->Done.set_exception(std::current_exception());
            }
            return G_SOURCE_REMOVE;
        },
        &call);
    done.get();
}

bool ServerThread::Active()
{
    bool active = false;
    OnServerThread([&](PageServer& server) { active = server.Active(); });
    return active;
}

std::vector<std::string> ServerThread::WaitForFailures(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_reportsMutex);
    m_reported.wait_for(lock, limit, [&] { return m_failures.size() >= count; });
    return m_failures;
}

}
