#pragma once

// The page server on the GLib main loop: one thread, non-blocking GIO
// sockets, listening on 127.0.0.1 only. The HTTP handling itself lives in
// the plain C++ request handler; this class only moves bytes.

#include "Book.h"
#include "EntrySource.h"
#include "Random.h"
#include "RequestHandler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace quire {

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PageServer {
public:
    // Shows a message (title, text) with an OK button; the viewer fills
    // it with a real dialog, `quire serve` with a line on stderr.
    using MessageHook = std::function<void(const std::string& title, const std::string& text)>;

    // The book must outlive the server. Its sockets are watched on the main
    // context that is the thread's default when the server is made.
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

    // How a request is taken from its connection. The viewer's browser sends
    // each request whole, and each arrival of bytes is answered on its own;
    // any other browser may send one in pieces, which are gathered until the
    // blank line that ends its headers (a request that grows past the size
    // limit gets the 431 answer). An arrival of fewer than four bytes (with
    // gathering: a connection that ends after fewer) closes its own
    // connection and nothing else; the listener goes on.
    enum class RequestRule {
        EachArrival,
        WholeRequest,
    };
    void SetRequestRule(RequestRule rule);

    // `quire serve`'s answers (RequestHandler.h); with WholeRequest, a
    // connection the peer keeps open takes its next requests, answered in
    // the order they came, and at most IdleConnectionLimit such connections
    // wait idle at once (the longest idle is closed for a newer one).
    void SetPreviewAnswers(PreviewAnswers answers);
    static constexpr size_t IdleConnectionLimit = 256;

    struct Limits {
        // A connection whose peer takes none of its answer for this long is closed.
        std::chrono::milliseconds SendStall { 60000 };
        // So is one that has not sent a whole request this long after it was
        // opened, or after its last answer when it stays open.
        std::chrono::milliseconds RequestWait { 60000 };
    };
    // Takes effect for the connections opened after it.
    void SetLimits(const Limits& limits);

    // Called when an entry could not be read while answering (the book file
    // shrank or became unreadable); the text says what failed. The request
    // was not answered with a 200, or its body was cut short.
    std::function<void(const std::string& text)> OnAnswerFailed;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
