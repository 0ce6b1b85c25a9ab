/* Drives the test host through every C function once, as a C program, and
 * checks each result against the answers the host was given. */
#include <stdio.h>
#include <stdlib.h>

#include "velnoryc.h"

static int failures = 0;

static void expect(const char* what, int got, int want) {
    if (got != want) {
        fprintf(stderr, "%s: got %d, want %d\n", what, got, want);
        ++failures;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    expect("resetport", resetport(atoi(argv[1])), 1);

    velchar_t text[16];
    expect("GetTeText", GetTeText(1, 2, 3, 4, text, 16), 5);
    expect("GetTeText unit", text[0] == u'H' && text[4] == u'o', 1);
    expect("GetTeCursor", GetTeCursor(), 307);
    expect("CheckCursor", CheckCursor(1, 2, 3, 4), 1);
    expect("IsInput", IsInput(), 1);
    expect("TEInput", TEInput(1, 2, 3, 4, u"typed", 1), 1);
    expect("KeyInput", KeyInput(u"[enter]"), 1);
    expect("CheckTeTextEx", CheckTeTextEx(1, 1, 24, 80, u"Hello"), 1);
    expect("CheckTeText", CheckTeText(u"Hello"), 1);
    expect("SetTimeOut", SetTimeOut(2500), 1);
    expect("resetTerm", resetTerm(u"home", 7), 1);
    expect("reset", reset(), 1);
    return failures == 0 ? 0 : 1;
}
