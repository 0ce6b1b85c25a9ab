#include "default_terminal.h"

#include "client_log.h"
#include "trace.h"

namespace vel::client {
namespace {

VelTerminal* terminal = nullptr;
char16_t text[kTextBufferUnits + 1];

}  // namespace

char16_t* textBuffer() { return text; }

VelTerminal* defaultTerminal() { return terminal; }

void load() {
    clientLog().open("velnoryc.log");
    net::StartWinsock();  // a failed start shows as failed connects later
    if (!terminal) {
        terminal = createTerminal(nullptr, kDefaultPort);
        if (terminal) traceFromEnvironment(*terminal);
    }
}

void unload() {
    if (terminal) endTrace(*terminal);
    destroyTerminal(terminal);  // closes the connection
    terminal = nullptr;
    net::StopWinsock();
    clientLog().close();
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
