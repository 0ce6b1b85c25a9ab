/* The peers rows' C side: the three tasks of bench/peers.py (a dialog form,
 * a vim edit, 100 shell commands) driven from C through velnory.h against
 * a vt host that runs a shell, timed.
 *
 *   velnory_bench_peers PORT TASK RUNS FIRST DIR HOST_WAITS
 *
 * TASK is form, vim or shell; runs are numbered from FIRST (each run's
 * texts are its own); DIR is the shell's working folder; HOST_WAITS 1 has
 * the waits ask the host to wait (vel_set_host_waits). Prints "step US"
 * per step, "task US" per run and "flake RUN WHY" for a run that saw a
 * wrong screen or timed out. The shell's prompt is "peers> " (PS1). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <velnory.h>

enum { kWaitMs = 10000 };

static const velchar_t* u16(const char* s) {
    static velchar_t buffers[4][1024];
    static int next;
    velchar_t* out = buffers[next++ % 4];
    size_t i = 0;
    for (; s[i] && i < 1023; ++i) out[i] = (velchar_t)(unsigned char)s[i];
    out[i] = 0;
    return out;
}

static double now_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

/* One step: the keys, then the text they bring. */
static int step(VelTerminal* t, const char* keys, const char* want, const char** why) {
    double start = now_us();
    if (vel_press_keys(t, u16(keys)) != VEL_TRUE) {
        *why = vel_error(t);
        return 0;
    }
    if (want && vel_wait_text(t, u16(want), NULL, kWaitMs, 0) != VEL_TRUE) {
        *why = vel_error(t);
        return 0;
    }
    printf("step %.1f\n", now_us() - start);
    return 1;
}

static int file_is(const char* path, const char* want) {
    char got[256] = {0};
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    size_t n = fread(got, 1, sizeof got - 1, f);
    fclose(f);
    got[n] = 0;
    return strcmp(got, want) == 0;
}

static int run_task(VelTerminal* t, const char* task, int run, const char* dir, const char** why) {
    char keys[512], want[256];
    if (!strcmp(task, "shell")) {
        long base = 10000000L * (run + 1);
        for (int i = 0; i < 100; ++i) {
            snprintf(keys, sizeof keys, "echo $((%ld+7*%d+3))[enter]", base, i);
            snprintf(want, sizeof want, "%ld", base + 7L * i + 3);
            if (!step(t, keys, want, why)) return 0;
        }
        return 1;
    }
    if (!strcmp(task, "vim")) {
        char path[512];
        snprintf(keys, sizeof keys, "vim -u NONE -N peer%d.txt[enter]", run);
        snprintf(want, sizeof want, "\"peer%d.txt\"", run);
        if (!step(t, keys, want, why)) return 0;
        snprintf(keys, sizeof keys, "ihello peer %d[esc]", run);
        snprintf(want, sizeof want, "hello peer %d", run);
        if (!step(t, keys, want, why)) return 0;
        if (!step(t, ":wq[enter]", "peers> ", why)) return 0;
        snprintf(path, sizeof path, "%s/peer%d.txt", dir, run);
        snprintf(want, sizeof want, "hello peer %d\n", run);
        if (!file_is(path, want)) {
            *why = "the file does not hold what was typed";
            return 0;
        }
        return 1;
    }
    snprintf(keys, sizeof keys,
             "ans=$(dialog --stdout --form Who 12 50 3 Name: 1 1 '' 1 10 20 0 City: 2 1 '' 2 10 20 0); "
             "echo \"form=<${ans//$'\\n'/|}>\"[enter]");
    if (!step(t, keys, "City:", why)) return 0;
    if (vel_wait_input(t, kWaitMs) != VEL_TRUE) {
        *why = vel_error(t);
        return 0;
    }
    snprintf(keys, sizeof keys, "Grace%d[down]Oslo%d", run, run);
    if (!step(t, keys, NULL, why)) return 0;
    snprintf(want, sizeof want, "form=<Grace%d|Oslo%d>", run, run);
    return step(t, "[enter]", want, why);
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: velnory_bench_peers PORT TASK RUNS FIRST DIR HOST_WAITS\n");
        return 2;
    }
    VelTerminal* t = vel_open(NULL, atoi(argv[1]));
    if (!t) return 2;
    int runs = atoi(argv[3]), first = atoi(argv[4]);
    if (atoi(argv[6])) vel_set_host_waits(t, 2000);
    vel_set_poll_interval(t, 10);  /* as the tmux row polls */
    for (int r = first; r < first + runs; ++r) {
        const char* why = "";
        double start = now_us();
        if (run_task(t, argv[2], r, argv[5], &why)) printf("task %.1f\n", now_us() - start);
        else printf("flake %d %s\n", r, why);
        fflush(stdout);
    }
    vel_close(t);
    return 0;
}
