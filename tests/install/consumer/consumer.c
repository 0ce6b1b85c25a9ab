/* Prints the first row of the host's screen: consumer PORT. */
#include <stdio.h>
#include <stdlib.h>
#include <velnoryc.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    resetport(atoi(argv[1]));
    velchar_t text[80];
    int n = GetTeText(1, 1, 1, 80, text, 80);
    if (n < 0) {
        puts("no connection");
        return 1;
    }
    for (int i = 0; i < n; i++) putchar(text[i] < 0x80 ? (char)text[i] : '?');
    putchar('\n');
    return 0;
}
