// Who owns the other end of a connection, on Windows: the TCP tables name
// the process that owns each connection (for one waiting to be accepted, the
// listening process); that process's token names its user, which is
// compared with ours.
#include "net.h"
#include "winsock.h"

#include <iphlpapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vel::net {
namespace {

// The user of a process's token, copied into `user`; false when it cannot
// be read.
bool tokenUser(HANDLE process, std::vector<unsigned char>& user) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool ok = false;
    if (size > 0) {
        user.resize(size);
        ok = ::GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
    }
    ::CloseHandle(token);
    return ok;
}

PSID sidOf(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// One TCP table of `family` with owning processes. The table may grow
// between the two calls: a few tries, then none.
bool tcpTable(ULONG family, std::vector<unsigned char>& table) {
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD r = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                              TCP_TABLE_OWNER_PID_ALL, 0);
        if (r == NO_ERROR && !table.empty()) return true;
        if (r != ERROR_INSUFFICIENT_BUFFER && r != NO_ERROR) return false;
        table.resize(size + 16 * sizeof(MIB_TCP6ROW_OWNER_PID));
        size = static_cast<DWORD>(table.size());
    }
    return false;
}

// A row of either table, its IPv4 addresses and ports in network order.
struct Row {
    DWORD localAddress, localPort, remoteAddress, remotePort, state, pid;
};

// The IPv4 address of an IPv6 table's address: IPv4-mapped (a dual-stack
// socket on an IPv4 connection), or the wildcard :: as 0.
bool ipv4Of(const UCHAR address[16], DWORD* v4) {
    static const UCHAR mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const UCHAR zero[16] = {};
    if (std::memcmp(address, zero, 16) == 0) {
        *v4 = 0;
        return true;
    }
    if (std::memcmp(address, mapped, 12) != 0) return false;
    std::memcpy(v4, address + 12, 4);
    return true;
}

// Every row of the IPv4 table and the IPv4 rows of the IPv6 table; false
// when the IPv4 table cannot be had.
bool tcpRows(std::vector<Row>& rows) {
    std::vector<unsigned char> buffer;
    if (!tcpTable(AF_INET, buffer)) return false;
    const auto* v4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < v4->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& r = v4->table[i];
        rows.push_back({r.dwLocalAddr, r.dwLocalPort & 0xFFFF, r.dwRemoteAddr, r.dwRemotePort & 0xFFFF, r.dwState,
                        r.dwOwningPid});
    }
    buffer.clear();
    if (!tcpTable(AF_INET6, buffer)) return true;  // a system without IPv6
    const auto* v6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < v6->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& r = v6->table[i];
        Row row{0, r.dwLocalPort & 0xFFFF, 0, r.dwRemotePort & 0xFFFF, r.dwState, r.dwOwningPid};
        if (ipv4Of(r.ucLocalAddr, &row.localAddress) && ipv4Of(r.ucRemoteAddr, &row.remoteAddress))
            rows.push_back(row);
    }
    return true;
}

// Wine's TCP table names a socket's process only once that process has read
// or written it, and finds it by reading every descriptor of every process
// for every row, which takes seconds on a busy machine. Under wine the
// table is asked only when VELNORY_OWNER_TABLES=tcp_table says so.
bool tableWorthAsking() {
    const char* only = std::getenv("VELNORY_OWNER_TABLES");  // for tests
    if (only != nullptr && std::strcmp(only, "tcp_table") == 0) return true;
    if (only != nullptr && *only != '\0') return false;
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace

void OwnerTables::close() {}

PeerUser OwnerTables::peerUser(Socket connection, PeerSide side) {
    clearReason();
    if (connection < 0) return untold("no connection");
    if (!tableWorthAsking()) return PeerUser::Unknown;

    const SOCKET s = static_cast<SOCKET>(connection);
    sockaddr_in own{}, peer{};
    int ownLen = sizeof own, peerLen = sizeof peer;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 ||
        ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return untold("its addresses cannot be read: Winsock error %d", ::WSAGetLastError());
    if (own.sin_family != AF_INET || peer.sin_family != AF_INET) return untold("not an IPv4 connection");

    std::vector<Row> rows;
    if (!tcpRows(rows)) return untold("the TCP table cannot be read");
    const Row *mirror = nullptr, *listener = nullptr;
    for (const Row& row : rows) {
        if (row.localPort != peer.sin_port) continue;
        if (row.localAddress == peer.sin_addr.s_addr && row.remoteAddress == own.sin_addr.s_addr &&
            row.remotePort == own.sin_port)
            mirror = &row;
        else if (row.state == MIB_TCP_STATE_LISTEN &&
                 (row.localAddress == peer.sin_addr.s_addr || (row.localAddress == 0 && listener == nullptr)))
            listener = &row;
    }
    if (mirror == nullptr) return untold("not found in the TCP table");
    // A time-wait entry belongs to no process any more.
    if (mirror->state == MIB_TCP_STATE_TIME_WAIT) return PeerUser::Gone;
    // A server's connection that waits to be accepted may be shown without
    // its process; the listening socket's is the same. Wine shows no process
    // for a socket that its owner has not read or written yet.
    DWORD pid = mirror->pid;
    if (pid == 0 && side == PeerSide::Server && listener != nullptr) pid = listener->pid;
    if (pid == 0) return untold("the TCP table names no process for it");

    std::vector<unsigned char> ours, theirs;
    if (!tokenUser(::GetCurrentProcess(), ours)) return untold("this process's user cannot be read");
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // Another user's process refuses even limited query rights; ours
        // never do.
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) return PeerUser::Other;
        return untold("its process %lu cannot be opened: error %lu", static_cast<unsigned long>(pid),
                      static_cast<unsigned long>(error));
    }
    const bool read = tokenUser(process, theirs);
    ::CloseHandle(process);
    if (!read) return untold("the user of its process %lu cannot be read", static_cast<unsigned long>(pid));
    return ::EqualSid(sidOf(ours), sidOf(theirs)) ? PeerUser::Same : PeerUser::Other;
}

}  // namespace vel::net
