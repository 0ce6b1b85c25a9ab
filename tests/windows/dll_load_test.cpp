// The Windows DLLs as the system loader sees them: the names a caller looks
// up resolve, and the client holds its log exactly from load to unload.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "fake_server.h"

namespace vel::test {
namespace {

bool canOpen(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// A function of a loaded DLL, by name; null when the DLL has none.
template <class Function>
Function lookUp(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct Library {
    const char* dll;
    const char* log;
    bool logAtLoad;
    const char* names[3];
};

const Library libraries[] = {
    {"velnoryc.dll", "velnoryc.log", true,
     {"GetTeText", "resetport", "Java_qorin_outsideinterface_VelTerm_getText"}},
    {"velnorys.dll", "velnorys.log", false,
     {"Java_qorin_outsideinterface_TermInfoImp_init0",
      "Java_qorin_outsideinterface_TermInfoImp_runRequestProcessor",
      "Java_qorin_outsideinterface_TermInfoImp_stop"}},
};

TEST(DllLoad, NamesResolveAndOnlyTheClientOpensItsLogAtLoad) {
    for (const Library& l : libraries) {
        SCOPED_TRACE(l.dll);
        std::remove(l.log);
        HMODULE module = LoadLibraryA(l.dll);
        ASSERT_NE(nullptr, module);
        for (const char* name : l.names) EXPECT_NE(nullptr, GetProcAddress(module, name)) << name;
        // The client's log is held without sharing while the DLL is loaded;
        // the server opens its own only at init0.
        EXPECT_FALSE(canOpen(l.log));
        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_EQ(l.logAtLoad, canOpen(l.log)) << "after unload";
        std::remove(l.log);
    }
}

// The log cannot be read while the DLL holds it, not even by the process
// that loaded it: its lines are read after the unload.
TEST(DllLoad, ClientLogLinesAreThereAfterUnload) {
    std::remove("velnoryc.log");
    HMODULE module = LoadLibraryA("velnoryc.dll");
    ASSERT_NE(nullptr, module);
    const auto resetport = lookUp<int (*)(int)>(module, "resetport");
    const auto checkTeText = lookUp<int (*)(const wchar_t*)>(module, "CheckTeText");
    ASSERT_NE(nullptr, resetport);
    ASSERT_NE(nullptr, checkTeText);
    {
        FakeServer server({{10, hex("01")}});
        resetport(server.port());
        EXPECT_EQ(1, checkTeText(L"x"));
        ASSERT_TRUE(FreeLibrary(module));  // while connected
    }
    std::ifstream in("velnoryc.log", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The check-text line alone: an owner that wine's tables cannot name is
    // not a line of the log.
    const std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} INFO  cpp client check text return\r\n");
    EXPECT_TRUE(std::regex_match(bytes.str(), line)) << bytes.str();
    in.close();
    std::remove("velnoryc.log");
}

}  // namespace
}  // namespace vel::test
