/*
 * Makes the calls that the C rows time and the mixed requests that warm a host. A row's call is
 * true only for the expected answer; request drops its results. Screen reads share one static
 * buffer, so two threads must not make them at once.
 */
#include "c_calls.h"

#include "bench.h"
#include "velnoryc.h"

namespace vel::bench {
namespace {

// 1920 units for the screen and 80 spare, so the capacity passed is 2000.
velchar_t screen[kScreenUnits + 80];
constexpr int kScreenCapacity = sizeof screen / sizeof screen[0];
const velchar_t kKeys[] = VELTEXT("[enter]");

}  // namespace

bool isInput() { return IsInput() == 1; }
bool checkCursor() { return CheckCursor(1, 1, kRows, kColumns) == 1; }
bool keyInput() { return KeyInput(kKeys) == 1; }
bool getTeText() { return GetTeText(1, 1, kRows, kColumns, screen, kScreenCapacity) == kScreenUnits; }

// checkText would only add log lines on the path that checkTextEx takes.
void request(long i) {
    static const velchar_t text[] = VELTEXT("ABC");
    switch (i % 9) {
        case 0: IsInput(); break;
        case 1: CheckCursor(1, 1, kRows, kColumns); break;
        case 2: KeyInput(kKeys); break;
        case 3: GetTeText(1, 1, kRows, kColumns, screen, kScreenCapacity); break;
        case 4: GetTeCursor(); break;
        case 5: TEInput(1, 1, kRows, kColumns, text, 1); break;
        case 6: CheckTeTextEx(1, 1, kRows, kColumns, text); break;
        case 7: SetTimeOut(30); break;
        case 8: resetTerm(text, 1); break;
    }
}

}  // namespace vel::bench
