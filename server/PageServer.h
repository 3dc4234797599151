#pragma once

// The page server on the GLib main loop: one thread, non-blocking GIO
// sockets, listening on 127.0.0.1 only. The HTTP handling itself lives in
// the plain C++ request handler; this class only moves bytes.

#include "Book.h"
#include "EntrySource.h"
#include "Random.h"
#include "RequestHandler.h"
#include "ServerError.h"
#include "ServerSettings.h"

#include <functional>
#include <memory>
#include <string>

namespace quire {

class PageServer {
public:
    // Shows a message (title, text) with an OK button; the viewer fills
    // it with a real dialog, `quire serve` with a line on stderr.
    using MessageHook = std::function<void(const std::string& title, const std::string& text)>;

    // The book must outlive the server. Its sockets are watched on the main
    // context that is the thread's default when the server is made. The
    // server takes the process's descriptor limit as it is then: a program
    // raises it first (RaiseDescriptorLimit in ProcessResources.h).
    explicit PageServer(const Book&);
    // Serves the entries of any source, which must outlive the server.
    explicit PageServer(const EntrySource&);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int Port() const;
    // Only while inactive; otherwise, or outside 0..65535, throws ServerError.
    // 0 lets the system choose a free port, which Port() gives once active.
    void SetPort(int port);

    bool Active() const;
    // Setting the current state again does nothing. Off closes the listener
    // and every connection at once. On a port that cannot be had, throws ServerError.
    void SetActive(bool active);

    // Start-up port choice: reseeds the generator from the clock, then up to
    // 1,001 random ports in 10000..29999. Gives back false after showing
    // "I cannot create ebook winsocket port on your machine" / "Cannot create socket".
    bool StartOnRandomPort(PseudoRandom& generator, const MessageHook& showMessage);

    // Closes the listening socket and opens it again on the same port; where
    // another program took the port in between, on a new random one, as at
    // start-up. Gives back false, after the start-up message, when no port is left.
    bool Restart(PseudoRandom& generator, const MessageHook& showMessage);

    // How a request is taken from its connection (ServerSettings.h).
    using RequestRule = quire::RequestRule;
    void SetRequestRule(RequestRule rule);

    // `quire serve`'s answers (RequestHandler.h); with WholeRequest, a
    // connection the peer keeps open takes its next requests, answered in
    // the order they came, and at most IdleConnectionLimit such connections
    // wait idle at once (the longest idle is closed for a newer one).
    void SetPreviewAnswers(PreviewAnswers answers);
    static constexpr size_t IdleConnectionLimit = quire::IdleConnectionLimit;

    // How long a peer may keep a connection waiting (ServerSettings.h).
    using Limits = ConnectionLimits;
    // Takes effect for the connections opened after it.
    void SetLimits(const Limits& limits);

    // Called when an entry could not be read while answering (the book file
    // shrank or became unreadable); the text says what failed. The request
    // was not answered with a 200, or its body was cut short.
    std::function<void(const std::string& text)> OnAnswerFailed;

    // Called when the answers the server held have freed a good deal of
    // memory since the last call, or some and no connection is left. The
    // server leaves the process's allocator alone; a program that wants the
    // freed pages back in the system's hands says so here (ReturnFreedMemory
    // in ProcessResources.h).
    std::function<void()> OnMemoryFreed;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
