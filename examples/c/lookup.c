/*
 * Signs on to the demo host, opens the customer lookup, reads one record and
 * prints it, then signs off. Plain C against velnoryc.h.
 *
 *   lookup-c [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]
 *
 * The time-out (default 5000 ms) is how long each check waits for the
 * application's answer.
 *
 * Exit status: 0 when the record was found and printed, 1 when a step did
 * not work, 2 without a host or on bad usage.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velnoryc.h"

/* Where the demo application's fields lie (row, column). */
enum {
    USER_ROW = 6, USER_COL = 53, PASSWORD_ROW = 7, PASSWORD_COL = 53,
    SELECTION_ROW = 21, SELECTION_COL = 7,
    NUMBER_ROW = 5, NUMBER_COL = 28,
    NAME_ROW = 7, CITY_ROW = 8, BALANCE_ROW = 9, RESULT_COL = 28, RESULT_END = 57,
    MESSAGE_ROW = 24
};

/* Widens an ASCII argument to a NUL-terminated velchar_t text (at most 63 units). */
static const velchar_t* widen(const char* s, velchar_t out[64]) {
    size_t i = 0;
    for (; s[i] != '\0' && i < 63; i++) out[i] = (velchar_t)(unsigned char)s[i];
    out[i] = 0;
    return out;
}

/* Writes `n` UTF-16 units to `f` as UTF-8. */
static void put_utf8(FILE* f, const velchar_t* u, int n) {
    for (int i = 0; i < n; i++) {
        unsigned long c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            fputc((int)c, f);
        } else if (c < 0x800) {
            fputc((int)(0xC0 | c >> 6), f);
            fputc((int)(0x80 | (c & 0x3F)), f);
        } else if (c < 0x10000) {
            fputc((int)(0xE0 | c >> 12), f);
            fputc((int)(0x80 | (c >> 6 & 0x3F)), f);
            fputc((int)(0x80 | (c & 0x3F)), f);
        } else {
            fputc((int)(0xF0 | c >> 18), f);
            fputc((int)(0x80 | (c >> 12 & 0x3F)), f);
            fputc((int)(0x80 | (c >> 6 & 0x3F)), f);
            fputc((int)(0x80 | (c & 0x3F)), f);
        }
    }
}

/* Writes the text of one row from column `col` to `end` to `f`, without the
   blanks around it. */
static void put_text(FILE* f, int row, int col, int end) {
    velchar_t text[80];
    int n = GetTeText(row, col, row, end, text, (int)(sizeof text / sizeof text[0]));
    int first = 0;
    while (n > 0 && text[n - 1] == ' ') n--;
    while (first < n && text[first] == ' ') first++;
    put_utf8(f, text + first, n - first);
}

/* Reports the message line on standard error and ends with status 1. */
static void fail_with_message(const char* what) {
    fprintf(stderr, "lookup: %s", what);
    put_text(stderr, MESSAGE_ROW, 1, 80);
    fputc('\n', stderr);
    exit(1);
}

/* Whether the message line holds `what`, at once (no waiting). */
static int message_has(const char* what) {
    velchar_t text[81];
    int n = GetTeText(MESSAGE_ROW, 1, MESSAGE_ROW, 80, text, 80);
    char line[81];
    for (int i = 0; i < n; i++) line[i] = text[i] < 0x80 ? (char)text[i] : '?';
    line[n > 0 ? n : 0] = '\0';
    return strstr(line, what) != NULL;
}

static void step(int ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "lookup: failed: %s\n", what);
    exit(1);
}

int main(int argc, char** argv) {
    int port = 12081, timeout = 5000;
    const char* user = "demo";
    const char* password = "demo";
    const char* customer = "100001";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = atoi(argv[++i]);
        else if (strcmp(argv[i], "--user") == 0 && i + 1 < argc) user = argv[++i];
        else if (strcmp(argv[i], "--password") == 0 && i + 1 < argc) password = argv[++i];
        else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = atoi(argv[++i]);
        else if (argv[i][0] != '-') customer = argv[i];
        else {
            fprintf(stderr, "usage: lookup-c [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]\n");
            return 2;
        }
    }

    resetport(port);
    /* GetTeText is the one call that tells "no connection" (-1) from a
       host's "no": ask for the length of one position of the screen. */
    if (GetTeText(1, 1, 1, 1, NULL, 0) < 0) {
        fprintf(stderr, "lookup: no demo host on port %d\n", port);
        return 2;
    }
    step(SetTimeOut(timeout), "set the time-out");

    velchar_t buf[64], answer[64];
    resetTerm(VELTEXT(""), 0);
    step(CheckTeText(VELTEXT("Sign On")), "sign-on screen");
    step(TEInput(USER_ROW, USER_COL, 0, 0, widen(user, buf), 1), "type the user");
    step(TEInput(PASSWORD_ROW, PASSWORD_COL, 0, 0, widen(password, buf), 1), "type the password");
    step(KeyInput(VELTEXT("[enter]")), "press Enter");
    if (!CheckTeText(VELTEXT("Main Menu"))) fail_with_message("sign-on failed: ");

    step(TEInput(SELECTION_ROW, SELECTION_COL, 0, 0, VELTEXT("1"), 1), "choose the lookup");
    step(KeyInput(VELTEXT("[enter]")), "press Enter");
    step(CheckTeText(VELTEXT("Customer Lookup")), "lookup screen");

    step(TEInput(NUMBER_ROW, NUMBER_COL, 0, 0, widen(customer, buf), 1), "type the customer number");
    step(KeyInput(VELTEXT("[enter]")), "press Enter");
    /* The message line is blanked by Enter and shows the answer once it has come. */
    char message[64];
    snprintf(message, sizeof message, "Customer %s", customer);
    step(CheckTeTextEx(MESSAGE_ROW, 1, MESSAGE_ROW, 80, widen(message, answer)), "lookup answer");
    if (message_has("not found")) fail_with_message("");
    printf("customer %s: ", customer);
    put_text(stdout, NAME_ROW, RESULT_COL, RESULT_END);
    printf(", ");
    put_text(stdout, CITY_ROW, RESULT_COL, RESULT_END);
    printf(", balance ");
    put_text(stdout, BALANCE_ROW, RESULT_COL, RESULT_END);
    printf("\n");

    step(KeyInput(VELTEXT("[pf3]")), "F3 to the menu");
    step(CheckTeText(VELTEXT("Main Menu")), "main menu");
    step(KeyInput(VELTEXT("[pf3]")), "F3 to sign off");
    step(CheckTeText(VELTEXT("Signed off.")), "signed off");
    reset();
    return 0;
}
