#include "terminal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "client_log.h"
#include "screen_models.h"

namespace vel::client {
namespace {

void formatPeer(VelTerminal& t, std::uint32_t address, std::uint16_t port) {
    std::snprintf(t.peer, sizeof t.peer, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 255u,
                  (address >> 8) & 255u, address & 255u, static_cast<unsigned>(port));
}

// The address to connect to, by the terminal's host setting, looked up now;
// false with t.error set when the name has none.
bool lookUp(VelTerminal& t, std::uint32_t* address) {
    if (t.host[0] != '\0') {
        if (net::resolveIPv4(t.host, address)) return true;
        setError(t, "the host name %s has no IPv4 address", t.host);
        return false;
    }
    if (net::localAddress(address)) return true;
    char name[256];
    if (!net::ownHostName(name, sizeof name)) std::snprintf(name, sizeof name, "%s", "of this computer");
    setError(t, "the host name %s has no IPv4 address", name);
    return false;
}

// Host names looked up once per process (a lookup costs more than a local
// connect), each kept until a connect to its address fails; "" stands for
// the local address rule.
struct KnownAddresses {
    static constexpr int kNames = 8;
    std::mutex mutex;
    struct {
        char host[sizeof VelTerminal::host];
        std::uint32_t address;
    } entry[kNames];
    int count = 0, next = 0;  // the oldest goes first once all are taken
};

KnownAddresses& knownAddresses() {
    static KnownAddresses* const known = new KnownAddresses;  // outlives every terminal
    return *known;
}

// The terminal's address as last looked up in this process (*known set),
// or looked up now; a null `known` looks up again whatever is known.
bool resolve(VelTerminal& t, std::uint32_t* address, bool* known) {
    KnownAddresses& k = knownAddresses();
    if (known) {
        *known = false;
        std::lock_guard<std::mutex> lock(k.mutex);
        for (int i = 0; i < k.count; ++i) {
            if (std::strcmp(k.entry[i].host, t.host) == 0) {
                *address = k.entry[i].address;
                *known = true;
                return true;
            }
        }
    }
    if (!lookUp(t, address)) return false;
    std::lock_guard<std::mutex> lock(k.mutex);
    int slot = 0;
    while (slot < k.count && std::strcmp(k.entry[slot].host, t.host) != 0) ++slot;
    if (slot == k.count) {
        if (k.count < KnownAddresses::kNames) {
            ++k.count;
        } else {
            slot = k.next;
            k.next = (k.next + 1) % KnownAddresses::kNames;
        }
        std::memcpy(k.entry[slot].host, t.host, sizeof t.host);
    }
    k.entry[slot].address = *address;
    return true;
}

// Whether the server at the other end of the new connection runs as our
// user (or VELNORY_ALLOW_OTHER_USERS=1, or this system keeps no owner
// tables); false with t.error set. A server run by root counts as another
// user's: root's clients may drive it, ours not. A server that the tables
// do not show as ours is refused, whatever kept them from telling.
bool serverOfOurUser(VelTerminal& t) {
    if (net::otherUsersAllowed()) {
        t.connectOwner = "not checked";
        return true;
    }
    // One set of tables (a kept sock_diag socket) for every terminal of the
    // process: a terminal opened for one call need not make its own.
    static std::mutex* const lock = new std::mutex;
    static net::OwnerTables* const owners = new net::OwnerTables;
    std::lock_guard<std::mutex> held(*lock);
    switch (owners->peerUser(t.socket, net::PeerSide::Server)) {
        case net::PeerUser::Same: return true;
        case net::PeerUser::Unknown: t.connectOwner = "unknown"; return true;  // said in the trace, not the log
        case net::PeerUser::Untold: {
            setError(t, "could not tell who owns the server at %s: %s", t.peer, owners->reason());
            char line[300];
            std::snprintf(line, sizeof line, "server refused: could not tell who owns it: %s", owners->reason());
            clientLog().write(log::Level::Info, line);
            return false;
        }
        default:
            clientLog().write(log::Level::Info, "server of another user refused");
            setError(t, "the server on %s belongs to another user", t.peer);
            return false;
    }
}

}  // namespace

VelTerminal* createTerminal(const char* host, std::int32_t port) {
    auto* t = new (std::nothrow) VelTerminal{};
    if (!t) return nullptr;
    if (host) std::snprintf(t->host, sizeof t->host, "%s", host);
    t->port = port;
    t->socket = net::kNoSocket;
    t->pollMs = 20;
    t->text = new (std::nothrow) char16_t[1]{u'\0'};
    t->textCapacity = 1;
    // Made of 16-bit units, so that a text can be read where it arrived.
    t->in = reinterpret_cast<std::uint8_t*>(new (std::nothrow) char16_t[kReadBufferBytes / 2]);
    if (!t->in || !t->text || !setScreenShape(*t, 24, 80)) {
        destroyTerminal(t);
        return nullptr;
    }
    return t;
}

void destroyTerminal(VelTerminal* t) {
    if (!t) return;
    disconnect(*t);
    delete[] reinterpret_cast<char16_t*>(t->in);
    delete[] t->screen;
    delete[] t->screenRows;
    delete[] t->grid;
    delete[] t->last;
    delete[] t->baseline;
    delete[] t->text;
    freeScreenModels(t->models);
    delete t;
}

bool setScreenShape(VelTerminal& t, int rows, int cols) {
    // A line end of up to two units ("\r\n") after each row.
    const std::size_t capacity = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols + 2);
    if (capacity > t.screenCapacity) {
        auto* screen = new (std::nothrow) char16_t[capacity];
        if (!screen) return false;
        delete[] t.screen;
        t.screen = screen;
        t.screenCapacity = capacity;
    }
    if (rows > t.rows || !t.screenRows) {
        auto* screenRows = new (std::nothrow) ScreenRow[static_cast<std::size_t>(rows)];
        if (!screenRows) return false;
        delete[] t.screenRows;
        t.screenRows = screenRows;
    }
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (cells > static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols) || !t.grid) {
        auto* grid = new (std::nothrow) char16_t[cells];
        auto* last = new (std::nothrow) char16_t[cells];
        auto* baseline = new (std::nothrow) char16_t[cells];
        if (!grid || !last || !baseline) {
            delete[] grid;
            delete[] last;
            delete[] baseline;
            return false;
        }
        delete[] t.grid;
        delete[] t.last;
        delete[] t.baseline;
        t.grid = grid;
        t.last = last;
        t.baseline = baseline;
    }
    if (rows != t.rows || cols != t.cols) t.lastRead = false;  // a screen of another shape
    t.rows = rows;
    t.cols = cols;
    return true;
}

bool reserveText(VelTerminal& t, std::size_t units) {
    if (units < t.textCapacity) return true;
    auto* text = new (std::nothrow) char16_t[units + 1];
    if (!text) return false;
    delete[] t.text;
    t.text = text;
    t.textCapacity = units + 1;
    return true;
}

void setError(VelTerminal& t, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(t.error, sizeof t.error, format, args);
    va_end(args);
}

VelStatus checkOutput(VelTerminal& t, const void* out, int capacity, int* size, const char* sizeName) {
    if (!size || capacity < 0 || (!out && capacity > 0)) {
        setError(t, "a null %s or output, or a negative capacity", sizeName);
        return VEL_BAD_ARGUMENT;
    }
    *size = 0;
    return VEL_TRUE;
}

VelStatus connect(VelTerminal& t) {
    if (t.socket != net::kNoSocket) return VEL_TRUE;
    t.connectOwner = nullptr;
    if (t.port < 0) t.port = kFallbackPort;
    const auto port = static_cast<std::uint16_t>(t.port);
    bool known = t.resolved;  // an address looked up before, which may be out of date
    if (!known && !resolve(t, &t.address, &known)) return VEL_NO_CONNECTION;
    t.resolved = true;
    formatPeer(t, t.address, port);
    int error = 0;
    t.socket = net::connectWithin(t.address, port, t.connectMs, &error);
    if (t.socket == net::kNoSocket && known) {
        // The name may point elsewhere by now: look it up again, and try
        // once more where it does.
        std::uint32_t fresh = 0;
        t.resolved = resolve(t, &fresh, nullptr);
        if (t.resolved && fresh != t.address) {
            t.address = fresh;
            formatPeer(t, t.address, port);
            t.socket = net::connectWithin(t.address, port, t.connectMs, &error);
        }
    }
    if (t.socket != net::kNoSocket) {
        if (!serverOfOurUser(t)) {
            disconnect(t);  // before a byte is sent: it may be listening for what we type
            return VEL_NO_CONNECTION;
        }
        t.begin = t.end = 0;
        return VEL_TRUE;
    }
    if (error == net::kConnectTimedOut) {
        setError(t, "connect to %s: no answer within %d ms", t.peer, t.connectMs);
    } else {
        char reason[160];
        net::describeError(error, reason, sizeof reason);
        setError(t, "connect to %s: %s", t.peer, reason);
    }
    return VEL_NO_CONNECTION;
}

void disconnect(VelTerminal& t) {
    if (t.socket != net::kNoSocket) net::closeSocket(t.socket);
    t.socket = net::kNoSocket;
    t.socketWaitMs = 0;
    t.begin = t.end = 0;
    t.ahead.count = 0;  // their replies went with the connection
    t.behindFailed = false;
    t.promptAcks = false;
}

Exchange::Exchange(VelTerminal& t, const net::Chunk* request, int count) : t_(t) {
    if ((t.ahead.count > 0 || t.behindFailed) && takeAhead(request, count)) return;
    dropIfOutOfStep();
    status_ = connect(t);
    if (status_ != VEL_TRUE) return;
    if (t.replyMs > 0 && t.socketWaitMs != t.replyMs)
        t.socketWaitMs = net::setReceiveTimeout(t.socket, t.replyMs) ? t.replyMs : -1;
    // Requests to go behind this one: where the system acknowledges on
    // demand, all of them reach the server together, else each waits for
    // its own exchange.
    if (t.queued.count > 0 && !t.promptAcks) t.promptAcks = net::promptAcks(t.socket);
    if (t.queued.count > 0 && !t.promptAcks) t.queued.count = 0;
    if (!net::sendAll(t.socket, request, count, t.queued.count > 0)) {
        fail(VEL_BROKEN, net::lastError());
        return;
    }
    if (t.queued.count > 0) sendBehind();
    if (t.replyMs > 0) deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.replyMs);
}

bool Exchange::takeAhead(const net::Chunk* request, int count) {
    RequestsBehind& ahead = t_.ahead;
    if (ahead.count > 0) {
        const wire::Message& sent = ahead.request[ahead.first];
        if (count == 1 && request->size == sent.size() && std::memcmp(request->data, sent.data(), sent.size()) == 0) {
            ++ahead.first;
            --ahead.count;
            if (t_.replyMs > 0)
                deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(t_.replyMs);
            return true;
        }
    }
    if (t_.behindFailed) {  // as this request's own send would have failed
        fail(VEL_BROKEN, t_.behindError);
        return true;
    }
    // Replies are due that this request's would be taken for.
    const int due = ahead.count;
    disconnect(t_);
    setError(t_, "the connection to %s was out of step (%d replies were due to other requests): "
                 "closed and connected afresh", t_.peer, due);
    return false;
}

void Exchange::sendBehind() {
    RequestsBehind& queued = t_.queued;
    RequestsBehind& ahead = t_.ahead;
    ahead.first = 0;
    for (int i = 0; i < queued.count; ++i) {
        const wire::Message& m = queued.request[queued.first + i];
        if (!net::sendAll(t_.socket, m.data(), m.size(), i + 1 < queued.count)) {
            t_.behindFailed = true;
            t_.behindError = net::lastError();
            net::sendAtOnce(t_.socket);  // what was held back for it goes now
            break;
        }
        ahead.request[ahead.count++] = m;
    }
    queued.count = 0;
}

void Exchange::dropIfOutOfStep() {
    if (t_.socket == net::kNoSocket) return;
    const long waiting = net::pendingBytes(t_.socket);
    const std::size_t surplus = (t_.end - t_.begin) + static_cast<std::size_t>(waiting > 0 ? waiting : 0);
    if (surplus == 0) return;
    // Whatever those bytes were, the next reply could not be told from them.
    disconnect(t_);
    setError(t_, "the connection to %s was out of step (%lu bytes came that no request asked for): "
                 "closed and connected afresh", t_.peer, static_cast<unsigned long>(surplus));
}

bool Exchange::outOfMemory(std::size_t units) {
    status_ = VEL_NO_MEMORY;
    setError(t_, "no memory for a text of %lu units from %s", static_cast<unsigned long>(units), t_.peer);
    disconnect(t_);  // the rest of the reply is never read
    return false;
}

void Exchange::fail(VelStatus status, int error) {
    status_ = status;
    if (status == VEL_NO_REPLY) {
        setError(t_, "no reply from %s within %d ms (is another client connected?)", t_.peer, t_.replyMs);
    } else if (error == 0) {
        setError(t_, "connection to %s broken: closed by the other side", t_.peer);
    } else {
        char reason[160];
        net::describeError(error, reason, sizeof reason);
        setError(t_, "connection to %s broken: %s", t_.peer, reason);
    }
    disconnect(t_);
}

bool Exchange::waitForReply() {
    if (t_.replyMs <= 0) return true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            fail(VEL_NO_REPLY, 0);
            return false;
        }
        switch (net::waitReadable(t_.socket, static_cast<int>(left.count()))) {
        case net::Wait::Ready: return true;
        case net::Wait::Interrupted: continue;
        case net::Wait::TimedOut: continue;  // the deadline decides
        case net::Wait::Failed: fail(VEL_BROKEN, net::lastError()); return false;
        }
    }
}

bool Exchange::fill() {
    // Called only once every buffered byte is taken: the buffer starts over.
    t_.begin = t_.end = 0;
    const std::size_t n = receiveDirect(t_.in, kReadBufferBytes);
    t_.end = n;
    return n > 0;
}

std::size_t Exchange::receiveDirect(void* into, std::size_t size) {
    if (status_ != VEL_TRUE) return 0;
    for (;;) {
        // The reply's first receive waits by itself when the socket has the
        // reply time-out (one system call); the others wait for what is left.
        const bool waitsByItself = firstReceive_ && t_.replyMs > 0 && t_.socketWaitMs == t_.replyMs;
        firstReceive_ = false;
        if (!waitsByItself && !waitForReply()) return 0;
        // Replies behind this one come once the server has our acknowledgement.
        if (t_.ahead.count > 0) net::promptAcks(t_.socket);
        const long n = net::receiveTimed(t_.socket, into, size);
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
    if (t_.end - t_.begin < size) return nullptr;
    const std::uint8_t* at = t_.in + t_.begin;
    t_.begin += size;
    return at;
}

bool Exchange::readInto(void* into, std::size_t kept, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t buffered = t_.end - t_.begin;
        if (buffered > 0) {
            const std::size_t part = std::min(size - got, buffered);
            if (got < kept) std::memcpy(out + got, t_.in + t_.begin, std::min(part, kept - got));
            t_.begin += part;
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
