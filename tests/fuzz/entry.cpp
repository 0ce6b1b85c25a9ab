// libFuzzer's entry point; VELNORY_FUZZ_HARNESS names the harness.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vel::fuzz::VELNORY_FUZZ_HARNESS(data, size);
}
