#pragma once

// A PageServer running on its own GLib main loop in a thread of its own, so
// a test can talk to it with ordinary blocking client sockets.

#include "PageServer.h"

#include <glib.h>

#include <atomic>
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
    int ShortReads() const { return m_shortReads.load(); }

    // Runs work on the server's thread and waits for it.
    void OnServerThread(std::function<void(PageServer&)> work);
    bool Active();
    // What the server reported through its failure hook so far.
    std::vector<std::string> Failures();
    // Blocks until the short-read hook has run count times.
    void WaitForShortReads(int count);

private:
    void Run(std::promise<void>& started);

    const Book& m_book;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::unique_ptr<PageServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_shortReads { 0 };
    std::mutex m_failuresMutex;
    std::vector<std::string> m_failures;
};

}
