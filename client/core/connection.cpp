#include "connection.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "client_log.h"

namespace vel::client {
namespace {

void formatPeer(Connection& c, std::uint32_t address, std::uint16_t port) {
    net::formatEndpoint(address, port, c.peer, sizeof c.peer);
}

// The address to connect to, by the connection's host setting, looked up now;
// false with `error` set when the name has none.
bool lookUp(Connection& c, ErrorLine& error, std::uint32_t* address) {
    if (c.host[0] != '\0') {
        if (net::resolveIPv4(c.host, address)) return true;
        setError(error, "the host name %s has no IPv4 address", c.host);
        return false;
    }
    if (net::localAddress(address)) return true;
    char name[256];
    if (!net::ownHostName(name, sizeof name)) std::snprintf(name, sizeof name, "%s", "of this computer");
    setError(error, "the host name %s has no IPv4 address", name);
    return false;
}

// Host names looked up once per process (a lookup costs more than a local
// connect), each kept until a connect to its address fails; "" stands for
// the local address rule.
struct KnownAddresses {
    static constexpr int kNames = 8;
    std::mutex mutex;
    struct {
        char host[sizeof Connection::host];
        std::uint32_t address;
    } entry[kNames];
    int count = 0, next = 0;  // the oldest goes first once all are taken
};

KnownAddresses& knownAddresses() {
    static KnownAddresses* const known = new KnownAddresses;  // outlives every terminal
    return *known;
}

// The connection's address as last looked up in this process (*known set),
// or looked up now; a null `known` looks up again whatever is known.
bool resolve(Connection& c, ErrorLine& error, std::uint32_t* address, bool* known) {
    KnownAddresses& k = knownAddresses();
    if (known) {
        *known = false;
        std::lock_guard<std::mutex> lock(k.mutex);
        for (int i = 0; i < k.count; ++i) {
            if (std::strcmp(k.entry[i].host, c.host) == 0) {
                *address = k.entry[i].address;
                *known = true;
                return true;
            }
        }
    }
    if (!lookUp(c, error, address)) return false;
    std::lock_guard<std::mutex> lock(k.mutex);
    int slot = 0;
    while (slot < k.count && std::strcmp(k.entry[slot].host, c.host) != 0) ++slot;
    if (slot == k.count) {
        if (k.count < KnownAddresses::kNames) {
            ++k.count;
        } else {
            slot = k.next;
            k.next = (k.next + 1) % KnownAddresses::kNames;
        }
        std::memcpy(k.entry[slot].host, c.host, sizeof c.host);
    }
    k.entry[slot].address = *address;
    return true;
}

// Whether the server at the other end of the new connection runs as our
// user (or VELNORY_ALLOW_OTHER_USERS=1, or this system keeps no owner
// tables); false with `error` set. A server run by root counts as another
// user's: root's clients may drive it, ours not. A server that the tables
// do not show as ours is refused, whatever kept them from telling.
bool serverOfOurUser(Connection& c, ErrorLine& error) {
    if (net::otherUsersAllowed()) {
        c.connectOwner = "not checked";
        return true;
    }
    // One set of tables (a kept sock_diag socket) for every terminal of the
    // process: a terminal opened for one call need not make its own.
    // Threads share it: it holds its socket for one query at a time.
    static net::OwnerTables* const owners = new net::OwnerTables;
    const net::Endpoint server{c.address, static_cast<std::uint16_t>(c.port)};
    switch (owners->peerUser(c.socket, net::PeerSide::Server, &server)) {
        case net::PeerUser::Same: return true;
        case net::PeerUser::Unknown: c.connectOwner = "unknown"; return true;  // said in the trace, not the log
        case net::PeerUser::Untold: {
            setError(error, "could not tell who owns the server at %s: %s", c.peer, owners->reason());
            char line[300];
            std::snprintf(line, sizeof line, "server refused: could not tell who owns it: %s", owners->reason());
            clientLog().write(log::Level::Info, line);
            return false;
        }
        default:
            clientLog().write(log::Level::Info, "server of another user refused");
            setError(error, "the server on %s belongs to another user", c.peer);
            return false;
    }
}

}  // namespace

bool makeConnection(Connection& c, const char* host, std::int32_t port) {
    c = Connection{};
    if (host) {
        const char* end = std::find(host, host + sizeof c.host - 1, '\0');
        std::copy(host, end, c.host);  // a NUL after it: c is zeroed
    }
    c.port = port;
    c.socket = net::kNoSocket;
    // Made of 16-bit units, so that a text can be read where it arrived.
    c.in = reinterpret_cast<std::uint8_t*>(new (std::nothrow) char16_t[kReadBufferBytes / 2]);
    return c.in != nullptr;
}

void freeConnection(Connection& c) {
    disconnect(c);
    delete[] reinterpret_cast<char16_t*>(c.in);
    c.in = nullptr;
}

void setError(ErrorLine& error, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(error, sizeof error, format, args);
    va_end(args);
}

VelStatus connect(Connection& c, ErrorLine& error) {
    if (c.socket != net::kNoSocket) return VEL_TRUE;
    c.connectOwner = nullptr;
    if (c.port < 0) c.port = kFallbackPort;
    const auto port = static_cast<std::uint16_t>(c.port);
    bool known = c.resolved;  // an address looked up before, which may be out of date
    if (!known && !resolve(c, error, &c.address, &known)) return VEL_NO_CONNECTION;
    c.resolved = true;
    formatPeer(c, c.address, port);
    int cause = 0;
    c.socket = net::connectWithin(c.address, port, c.connectMs, &cause);
    if (c.socket == net::kNoSocket && known) {
        // The name may point elsewhere by now: look it up again, and try
        // once more where it does.
        std::uint32_t fresh = 0;
        c.resolved = resolve(c, error, &fresh, nullptr);
        if (c.resolved && fresh != c.address) {
            c.address = fresh;
            formatPeer(c, c.address, port);
            c.socket = net::connectWithin(c.address, port, c.connectMs, &cause);
        }
    }
    if (c.socket != net::kNoSocket) {
        if (!serverOfOurUser(c, error)) {
            disconnect(c);  // before a byte is sent: it may be listening for what we type
            return VEL_NO_CONNECTION;
        }
        c.begin = c.end = 0;
        return VEL_TRUE;
    }
    if (cause == net::kConnectTimedOut) {
        setError(error, "connect to %s: no answer within %d ms", c.peer, c.connectMs);
    } else {
        char reason[160];
        net::describeError(cause, reason, sizeof reason);
        setError(error, "connect to %s: %s", c.peer, reason);
    }
    return VEL_NO_CONNECTION;
}

void disconnect(Connection& c) {
    if (c.socket != net::kNoSocket) net::closeSocket(c.socket);
    c.socket = net::kNoSocket;
    c.socketWaitMs = 0;
    c.begin = c.end = 0;
    c.ahead.count = 0;  // their replies went with the connection
    c.behindFailed = false;
    c.promptAcks = false;
    c.ackDue = false;
}

Exchange::Exchange(Connection& c, ErrorLine& error, const net::Chunk* request, int count) : c_(c), error_(error) {
    if ((c.ahead.count > 0 || c.behindFailed) && takeAhead(request, count)) return;
    dropIfOutOfStep();
    status_ = connect(c, error);
    if (status_ != VEL_TRUE) return;
    if (c.replyMs > 0 && c.socketWaitMs != c.replyMs)
        c.socketWaitMs = net::setReceiveTimeout(c.socket, c.replyMs) ? c.replyMs : -1;
    // Requests to go behind this one: where the system acknowledges on
    // demand, all of them reach the server together, else each waits for
    // its own exchange.
    if (c.queued.count > 0 && !c.promptAcks) c.promptAcks = net::promptAcks(c.socket);
    if (c.queued.count > 0 && !c.promptAcks) c.queued.count = 0;
    if (!net::sendAll(c.socket, request, count, c.queued.count > 0)) {
        fail(VEL_BROKEN, net::lastError());
        return;
    }
    if (c.queued.count > 0) sendBehind();
    if (c.replyMs > 0) deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.replyMs);
}

bool Exchange::takeAhead(const net::Chunk* request, int count) {
    RequestsBehind& ahead = c_.ahead;
    if (ahead.count > 0) {
        const wire::Message& sent = ahead.request[ahead.first];
        if (count == 1 && request->size == sent.size() && std::memcmp(request->data, sent.data(), sent.size()) == 0) {
            ++ahead.first;
            --ahead.count;
            if (c_.replyMs > 0)
                deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(c_.replyMs);
            return true;
        }
    }
    if (c_.behindFailed) {  // as this request's own send would have failed
        fail(VEL_BROKEN, c_.behindError);
        return true;
    }
    // Replies are due that this request's would be taken for.
    const int due = ahead.count;
    disconnect(c_);
    setError(error_, "the connection to %s was out of step (%d replies were due to other requests): "
                     "closed and connected afresh", c_.peer, due);
    return false;
}

void Exchange::sendBehind() {
    RequestsBehind& queued = c_.queued;
    RequestsBehind& ahead = c_.ahead;
    ahead.first = 0;
    for (int i = 0; i < queued.count; ++i) {
        const wire::Message& m = queued.request[queued.first + i];
        if (!net::sendAll(c_.socket, m.data(), m.size(), i + 1 < queued.count)) {
            c_.behindFailed = true;
            c_.behindError = net::lastError();
            net::sendAtOnce(c_.socket);  // what was held back for it goes now
            break;
        }
        ahead.request[ahead.count++] = m;
    }
    c_.ackDue = ahead.count > 0;
    queued.count = 0;
}

void Exchange::dropIfOutOfStep() {
    if (c_.socket == net::kNoSocket) return;
    const long waiting = net::pendingBytes(c_.socket);
    const std::size_t surplus = (c_.end - c_.begin) + static_cast<std::size_t>(waiting > 0 ? waiting : 0);
    if (surplus == 0) return;
    // Whatever those bytes were, the next reply could not be told from them.
    disconnect(c_);
    setError(error_, "the connection to %s was out of step (%lu bytes came that no request asked for): "
                 "closed and connected afresh", c_.peer, static_cast<unsigned long>(surplus));
}

bool Exchange::outOfMemory(std::size_t units) {
    status_ = VEL_NO_MEMORY;
    setError(error_, "no memory for a text of %lu units from %s", static_cast<unsigned long>(units), c_.peer);
    disconnect(c_);  // the rest of the reply is never read
    return false;
}

void Exchange::fail(VelStatus status, int error) {
    status_ = status;
    if (status == VEL_NO_REPLY) {
        setError(error_, "no reply from %s within %d ms (is another client connected?)", c_.peer, c_.replyMs);
    } else if (error == 0) {
        setError(error_, "connection to %s broken: closed by the other side", c_.peer);
    } else {
        char reason[160];
        net::describeError(error, reason, sizeof reason);
        setError(error_, "connection to %s broken: %s", c_.peer, reason);
    }
    disconnect(c_);
}

bool Exchange::waitForReply() {
    if (c_.replyMs <= 0) return true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            fail(VEL_NO_REPLY, 0);
            return false;
        }
        switch (net::waitReadable(c_.socket, static_cast<int>(left.count()))) {
        case net::Wait::Ready: return true;
        case net::Wait::Interrupted: continue;
        case net::Wait::TimedOut: continue;  // the deadline decides
        case net::Wait::Failed: fail(VEL_BROKEN, net::lastError()); return false;
        }
    }
}

bool Exchange::fill() {
    // Called only once every buffered byte is taken: the buffer starts over.
    c_.begin = c_.end = 0;
    const std::size_t n = receiveDirect(c_.in, kReadBufferBytes);
    c_.end = n;
    return n > 0;
}

std::size_t Exchange::receiveDirect(void* into, std::size_t size) {
    if (status_ != VEL_TRUE) return 0;
    for (;;) {
        // The reply's first receive waits by itself when the socket has the
        // reply time-out (one system call); the others wait for what is left.
        const bool waitsByItself = firstReceive_ && c_.replyMs > 0 && c_.socketWaitMs == c_.replyMs;
        firstReceive_ = false;
        if (!waitsByItself && !waitForReply()) return 0;
        // Replies behind this one come once the server has our
        // acknowledgement. Asked once after the sends: until this side
        // sends again the system acknowledges each reply as it is taken.
        if (c_.ackDue) {
            c_.ackDue = false;
            net::promptAcks(c_.socket);
        }
        const long n = net::receiveTimed(c_.socket, into, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == net::kTimedOut || n == net::kInterrupted) continue;  // the deadline decides
        fail(VEL_BROKEN, n == 0 ? 0 : net::lastError());
        return 0;
    }
}

bool Exchange::read(void* field, std::size_t size) {
    if (readInto(field, size, size)) return true;
    std::memset(field, 0, size);
    return false;
}

const std::uint8_t* Exchange::takeBuffered(std::size_t size) {
    if (c_.end - c_.begin < size) return nullptr;
    const std::uint8_t* at = c_.in + c_.begin;
    c_.begin += size;
    return at;
}

bool Exchange::readInto(void* into, std::size_t kept, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t buffered = c_.end - c_.begin;
        if (buffered > 0) {
            const std::size_t part = std::min(size - got, buffered);
            if (got < kept) std::memcpy(out + got, c_.in + c_.begin, std::min(part, kept - got));
            c_.begin += part;
            got += part;
        } else if (kept - std::min(got, kept) >= kReadBufferBytes / 2) {
            // A long text: straight into its place, never past it.
            const std::size_t n = receiveDirect(out + got, kept - got);
            if (n == 0) return false;
            got += n;
        } else if (!fill()) {
            return false;
        }
    }
    return true;
}

}  // namespace vel::client
