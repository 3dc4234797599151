#pragma once

// What a page server's owner sets and every connection reads as it is now.

#include <chrono>
#include <cstddef>

namespace quire {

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

struct ConnectionLimits {
    // A connection whose peer takes none of its answer for this long is closed.
    std::chrono::milliseconds SendStall { 60000 };
    // So is one that has not sent a whole request this long after it was
    // opened, or after its last answer when it stays open.
    std::chrono::milliseconds RequestWait { 60000 };
};

// At most this many connections kept open wait idle at once; the longest
// idle is closed for a newer one.
constexpr size_t IdleConnectionLimit = 256;

struct ConnectionSettings {
    RequestRule Rule = RequestRule::EachArrival;
    // `quire serve`'s answers are on.
    bool Preview = false;
    ConnectionLimits Limits;

    // Only `quire serve` with whole requests keeps a connection for the next one.
    bool KeepsConnections() const { return Preview && Rule == RequestRule::WholeRequest; }
    long long SendStallMicroseconds() const { return Limits.SendStall.count() * 1000; }
    long long RequestWaitMicroseconds() const { return Limits.RequestWait.count() * 1000; }
};

}
