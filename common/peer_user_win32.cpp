// Who owns the other end of a connection, on Windows: the TCP table names
// the process that owns each connection (for one waiting to be accepted, the
// listening process); that process's token names its user, which is
// compared with ours.
#include "net.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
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

// The table of every IPv4 TCP connection with its owning process. The table
// may grow between the two calls: a few tries, then none.
bool tcpTable(std::vector<unsigned char>& table) {
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD r = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                              TCP_TABLE_OWNER_PID_ALL, 0);
        if (r == NO_ERROR && !table.empty()) return true;
        if (r != ERROR_INSUFFICIENT_BUFFER && r != NO_ERROR) return false;
        table.resize(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
        size = static_cast<DWORD>(table.size());
    }
    return false;
}

}  // namespace

PeerUser peerUser(Socket connection, PeerSide) {
    const char* only = std::getenv("VELNORY_OWNER_TABLES");  // for tests
    if (only != nullptr && std::strcmp(only, "none") == 0) return PeerUser::Unknown;

    const SOCKET s = static_cast<SOCKET>(connection);
    sockaddr_in own{}, peer{};
    int ownLen = sizeof own, peerLen = sizeof peer;
    if (connection < 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 ||
        ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 || own.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return PeerUser::Unknown;

    std::vector<unsigned char> buffer;
    if (!tcpTable(buffer)) return PeerUser::Unknown;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    // Addresses and ports in the table are in network order, as in sockaddr_in.
    const MIB_TCPROW_OWNER_PID* mirror = nullptr;
    for (DWORD i = 0; i < table->dwNumEntries && mirror == nullptr; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (row.dwLocalAddr == peer.sin_addr.s_addr && (row.dwLocalPort & 0xFFFF) == peer.sin_port &&
            row.dwRemoteAddr == own.sin_addr.s_addr && (row.dwRemotePort & 0xFFFF) == own.sin_port)
            mirror = &row;
    }
    if (mirror == nullptr) return PeerUser::Unknown;
    // A time-wait entry belongs to no process any more.
    if (mirror->dwState == MIB_TCP_STATE_TIME_WAIT || mirror->dwOwningPid == 0) return PeerUser::Gone;

    std::vector<unsigned char> ours, theirs;
    if (!tokenUser(::GetCurrentProcess(), ours)) return PeerUser::Unknown;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mirror->dwOwningPid);
    if (process == nullptr) {
        // Another user's process refuses even limited query rights; ours
        // never do.
        return ::GetLastError() == ERROR_ACCESS_DENIED ? PeerUser::Other : PeerUser::Unknown;
    }
    const bool read = tokenUser(process, theirs);
    ::CloseHandle(process);
    if (!read) return PeerUser::Unknown;
    return ::EqualSid(sidOf(ours), sidOf(theirs)) ? PeerUser::Same : PeerUser::Other;
}

}  // namespace vel::net
