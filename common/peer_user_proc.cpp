// The owner lookup's /proc/net/tcp and tcp6 tables, read where sock_diag
// does not answer.
#include "peer_tables.h"

#ifdef __linux__
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vel::net::tables {
namespace {

// A bound on the lines read from a table, so that a huge one costs a known
// amount.
constexpr int kMaxTableLines = 1 << 20;

// Reads one address:port of a /proc/net/tcp or tcp6 line: 8 or 32 hex
// digits (each word as the kernel holds it, so network order), then the port.
bool readEnd(const char* text, bool ipv6, std::uint32_t* address, unsigned* port) {
    std::uint32_t words[4] = {};
    const int digits = ipv6 ? 32 : 8;
    for (int w = 0; w < digits / 8; ++w) {
        unsigned v;
        if (std::sscanf(text + 8 * w, "%8X", &v) != 1) return false;
        words[w] = v;
    }
    return text[digits] == ':' && std::sscanf(text + digits + 1, "%4X", port) == 1 &&
           ipv4Of(words, ipv6, address);
}

// The local port of a table line ("  12: 0100007F:2F51 ..."), read from its
// fixed place without a parse; -1 when the line is not of that shape.
long localPortOf(const char* line, bool ipv6) {
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon[1] != ' ') return -1;
    const char* port = colon + 2 + (ipv6 ? 32 : 8);
    if (std::strlen(colon + 2) < static_cast<std::size_t>(port + 5 - (colon + 2)) || port[0] != ':') return -1;
    long value = 0;
    for (int i = 1; i <= 4; ++i) {
        const char c = port[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// One pass over /proc/net/tcp or tcp6. A listener bound to this exact
// address is taken over one bound to every address, as the kernel does.
// The kernel lists listeners first, so the pass ends at the peer's
// connection. False with *error set when the table cannot be read.
bool scanProcTable(const char* path, bool ipv6, const Ends& e, bool peerListens, Seen* seen,
                   Entry* wildcardListener, int* error) {
    std::FILE* table = std::fopen(path, "re");
    if (table == nullptr) {
        *error = errno;
        return false;
    }
    // Each read of the table walks the kernel's hash from where the last one
    // stopped: fewer, larger reads cost less.
    constexpr std::size_t kBufferBytes = 64 * 1024;
    char* buffer = static_cast<char*>(std::malloc(kBufferBytes));
    if (buffer != nullptr) std::setvbuf(table, buffer, _IOFBF, kBufferBytes);
    char line[512];
    if (std::fgets(line, sizeof line, table) != nullptr) {  // the heading
        for (int i = 0; i < kMaxTableLines && !seen->mirror.found && std::fgets(line, sizeof line, table) != nullptr;
             ++i) {
            if (localPortOf(line, ipv6) != e.peerPort) continue;  // most lines: no parse
            char localText[40], remoteText[40];
            unsigned state;
            unsigned long uid, inode;
            std::uint32_t local, remote;
            unsigned localPort, remotePort;
            if (std::sscanf(line, " %*u: %39s %39s %2X %*X:%*X %*X:%*X %*X %lu %*d %lu", localText, remoteText,
                            &state, &uid, &inode) != 5 ||
                !readEnd(localText, ipv6, &local, &localPort) || localPort != e.peerPort ||
                !readEnd(remoteText, ipv6, &remote, &remotePort))
                continue;
            const Entry entry{true, static_cast<uid_t>(uid), inode, state};
            if (local == e.peerAddress && remote == e.ownAddress && remotePort == e.ownPort)
                seen->mirror = entry;
            else if (peerListens && state == kListen && remote == 0 && local == e.peerAddress)
                seen->listener = entry;
            else if (peerListens && state == kListen && remote == 0 && local == 0)
                *wildcardListener = entry;
        }
    }
    const bool failed = std::ferror(table) != 0;
    if (failed) *error = errno != 0 ? errno : EIO;
    std::fclose(table);
    std::free(buffer);
    return !failed;
}

}  // namespace

Answer fromProcTable(const Ends& e, bool peerListens, Seen* seen, const char** table, int* error) {
    *seen = Seen{};
    Entry wildcardListener;
    *table = "/proc/net/tcp";
    if (!scanProcTable(*table, false, e, peerListens, seen, &wildcardListener, error)) return Answer::Failed;
    if (!seen->mirror.found || (peerListens && toldByListener(seen->mirror) && !seen->listener.found)) {
        // A dual-stack socket's connections and listener are in tcp6; a
        // system without IPv6 has no tcp6.
        *table = "/proc/net/tcp6";
        if (!scanProcTable(*table, true, e, peerListens, seen, &wildcardListener, error) && *error != ENOENT)
            return Answer::Failed;
    }
    if (!seen->listener.found) seen->listener = wildcardListener;
    return seen->mirror.found ? Answer::Found : Answer::NotFound;
}

}  // namespace vel::net::tables
#endif
