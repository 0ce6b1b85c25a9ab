/*
 * Keeps one lazily opened connection across calls. A caller takes the socket from EnsureConnected
 * and runs an Exchange on it; if a send or receive failed, the Exchange's destructor drops the
 * connection, so the next call connects anew. The loader hooks at the end run load before the
 * first use and unload after the last.
 */
#include "connection.h"

#include <cstring>

namespace vel::client {
namespace {

net::Socket connection = net::kNoSocket;
std::int32_t portSetting = kDefaultPort;
char16_t text[kTextBufferUnits + 1];

}  // namespace

log::LogFile& clientLog() {
    // Made on first use and never destroyed, so load order cannot matter.
    static log::LogFile* const file = new log::LogFile;
    return *file;
}

char16_t* textBuffer() { return text; }

bool serverOfOurUser(net::Socket connection) {
    if (net::otherUsersAllowed()) return true;
    switch (net::peerUser(connection, net::PeerSide::Server)) {
        case net::PeerUser::Same: return true;
        case net::PeerUser::Unknown:
            clientLog().write(log::Level::Info, "server of unknown user used");
            return true;
        default:
            clientLog().write(log::Level::Info, "server of another user refused");
            return false;
    }
}

void load() {
    clientLog().open("velnoryc.log");
    net::StartWinsock();  // a failed start shows as failed connects later
    connection = net::kNoSocket;
}

void unload() {
    // The socket is closed while Winsock is still running, so this must come before StopWinsock.
    if (connection >= 0) net::closeSocket(connection);
    net::StopWinsock();
    connection = net::kNoSocket;
    clientLog().close();
}

net::Socket ConnectToHost(std::uint32_t address) {
    const net::Socket s = net::connectTo(address, static_cast<std::uint16_t>(portSetting));
    if (s != net::kNoSocket && !serverOfOurUser(s)) {
        net::closeSocket(s);
        return net::kNoSocket;
    }
    return s;
}

net::Socket EnsureConnected() {
    if (connection >= 0) return connection;
    // The replacement is stored, so later connects use it too until setPort changes it.
    if (portSetting < 0) portSetting = kFallbackPort;
    std::uint32_t address = 0;
    if (!net::localAddress(&address)) return net::kNoSocket;
    connection = ConnectToHost(address);
    return connection;
}

void dropConnection() {
    if (connection >= 0) net::closeSocket(connection);
    connection = net::kNoSocket;
}

void setPort(std::int32_t port) {
    portSetting = port;
    dropConnection();
}

Exchange::~Exchange() {
    // The comparison keeps this from closing a different connection that has since taken the place
    // of this exchange's socket.
    if (broken_ && connection == socket_) dropConnection();
}

void Exchange::send(const net::Chunk* chunks, int count) {
    // After one failure the socket is not touched again: later sends do nothing and later receives
    // only zero their fields.
    if (!broken_ && !net::sendAll(socket_, chunks, count)) broken_ = true;
}

bool Exchange::receive(void* field, std::size_t size) {
    if (!broken_ && net::receiveAll(socket_, field, size)) return true;
    broken_ = true;
    // Part of the field may have been filled before the failure; clearing it all keeps a half-read
    // integer from being decoded.
    std::memset(field, 0, size);
    return false;
}

bool Exchange::skip(std::size_t size) {
    unsigned char scratch[4096];
    // Dropped bytes pass through in pieces: 5000 take a round of 4096 and one of 904.
    while (size > 0) {
        const std::size_t part = size < sizeof scratch ? size : sizeof scratch;
        if (!receive(scratch, part)) return false;
        size -= part;
    }
    return true;
}

}  // namespace vel::client

// The platform tells the library when a process loads and unloads it.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) vel::client::load();
    if (reason == DLL_PROCESS_DETACH) vel::client::unload();
    return TRUE;
}
#else
__attribute__((constructor)) static void velnorycLoad() { vel::client::load(); }
__attribute__((destructor)) static void velnorycUnload() { vel::client::unload(); }
#endif
