// Runs every committed fuzz input (seeds and the inputs that once found a
// fault) through the fuzz harnesses in an ordinary build, so the cases stay
// checked without libFuzzer. A harness aborts with a message naming the
// input on any disagreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const char* target) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(VELNORY_FUZZ_CORPUS) / target))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const char* target, int (*harness)(const std::uint8_t*, std::size_t)) {
    const std::vector<fs::path> files = inputs(target);
    ASSERT_FALSE(files.empty()) << "no inputs for " << target;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        vel::fuzz::currentInput = std::string(target) + "/" + file.filename().string();
        harness(bytes.data(), bytes.size());
    }
    vel::fuzz::currentInput.clear();
}

TEST(FuzzReplay, ServerDecodesEveryCommittedRequestStream) { replay("server", vel::fuzz::serverInput); }
TEST(FuzzReplay, TraceViewerReadsEveryCommittedTrace) { replay("trace", vel::fuzz::traceInput); }

TEST(FuzzReplay, ClientDecodesEveryCommittedReplyStream) { replay("client", vel::fuzz::clientInput); }

}  // namespace
