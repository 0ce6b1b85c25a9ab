// velnory_bench_text PORT BATCHES CALLS: the C side of the Python row
// (bench/python_text.py). Reads the 24 x 80 screen with vel_get_text,
// CALLS times per batch after a warm-up, and prints each batch's mean
// nanoseconds per call on one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "velnory.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velnory_bench_text PORT BATCHES CALLS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int batches = std::atoi(argv[2]);
    const long calls = std::atol(argv[3]);
    VelTerminal* t = vel_open(nullptr, port);
    static velchar_t screen[24 * 81 + 80];
    int length = 0;
    auto read = [&] { return vel_get_text(t, 1, 1, 24, 80, screen, sizeof screen / sizeof screen[0], &length); };
    for (long i = 0; i < calls / 4 + 100; ++i) {
        if (read() != VEL_TRUE) {
            std::fprintf(stderr, "velnory_bench_text: %s\n", vel_error(t));
            vel_close(t);
            return 1;
        }
    }
    for (int b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < calls; ++i) read();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s%.0f", b ? " " : "", static_cast<double>(ns.count()) / static_cast<double>(calls));
    }
    std::printf("\n");
    vel_close(t);
    return 0;
}
