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
    expect("GetTeText unit", text[0] == VELTEXT('H') && text[4] == VELTEXT('o'), 1);
    expect("GetTeCursor", GetTeCursor(), 307);
    expect("CheckCursor", CheckCursor(1, 2, 3, 4), 1);
    expect("IsInput", IsInput(), 1);
    expect("TEInput", TEInput(1, 2, 3, 4, VELTEXT("typed"), 1), 1);
    expect("KeyInput", KeyInput(VELTEXT("[enter]")), 1);
    expect("CheckTeTextEx", CheckTeTextEx(1, 1, 24, 80, VELTEXT("Hello")), 1);
    expect("CheckTeText", CheckTeText(VELTEXT("Hello")), 1);
    expect("SetTimeOut", SetTimeOut(2500), 1);
    expect("resetTerm", resetTerm(VELTEXT("home"), 7), 1);
    expect("reset", reset(), 1);
    return failures == 0 ? 0 : 1;
}
