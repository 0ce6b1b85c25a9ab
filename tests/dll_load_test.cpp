// The Windows DLLs as the system loader sees them: the names a caller looks
// up resolve, and the client holds its log exactly from load to unload.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool canOpen(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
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

}  // namespace
