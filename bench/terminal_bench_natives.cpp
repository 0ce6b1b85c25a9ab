// The C side of TerminalBench: vel_get_text of the screen, timed here, on
// the Java Terminal's own terminal, so that the two rows differ only by what
// Terminal.text adds.
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "velnory.h"

extern "C" JNIEXPORT jint JNICALL Java_velnory_bench_TerminalBench_timeC(JNIEnv* env, jclass, jlong handle,
                                                                         jint calls, jlongArray samples,
                                                                         jint from) {
    auto* t = reinterpret_cast<VelTerminal*>(static_cast<std::intptr_t>(handle));
    std::vector<velchar_t> screen(24 * 80 + 1);
    std::vector<jlong> times(static_cast<std::size_t>(calls));
    jint failures = 0;
    for (jint i = 0; i < calls; ++i) {
        int length = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const VelStatus s = vel_get_text(t, 1, 1, 24, 80, screen.data(), static_cast<int>(screen.size()), &length);
        const auto t1 = std::chrono::steady_clock::now();
        times[static_cast<std::size_t>(i)] = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        if (s != VEL_TRUE || length != 24 * 80) ++failures;
    }
    env->SetLongArrayRegion(samples, from, calls, times.data());
    return failures;
}
