#pragma once

// A PageServer running on its own GLib main loop in a thread of its own, so
// a test can talk to it with ordinary blocking client sockets.

#include "PageServer.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace quire::test {

class ServerThread {
public:
    // Starts the server on a free port chosen by the system.
    explicit ServerThread(const Book& book);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    int Port() const { return m_port; }

    // Runs work on the server's thread and waits for it.
    void OnServerThread(std::function<void(PageServer&)> work);
    bool Active();
    // Waits until the failure hook has reported count texts, or the limit
    // has passed, and returns what it reported. Reports come from a later
    // turn of the server's loop, so a test waits for them rather than reading
    // them at once.
    std::vector<std::string> WaitForFailures(size_t count, std::chrono::milliseconds limit = DefaultWait);

    // Long enough for a loaded machine; a passing test never waits it out.
    static constexpr std::chrono::milliseconds DefaultWait { 10000 };

private:
    void Run(std::promise<void>& started);

    const Book& m_book;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::unique_ptr<PageServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    // What the hooks reported, guarded by m_reportsMutex and announced on m_reported.
    mutable std::mutex m_reportsMutex;
    std::condition_variable m_reported;
    std::vector<std::string> m_failures;
};

}
