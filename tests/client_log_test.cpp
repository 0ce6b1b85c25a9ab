// The client log: "velnoryc.log" in the current directory at load, one INFO
// line per CheckTeText exchange, none without a connection. This program
// runs in a directory of its own.
#include <fstream>
#include <regex>
#include <sstream>

#include "fake_server.h"
#include "velnoryc.h"

namespace vel::test {
namespace {

std::string readLog() {
    std::ifstream in("velnoryc.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ClientLog, OneLinePerCheckTeTextExchangeAndNoneWithoutConnection) {
    const std::string before = readLog();
    const velchar_t text[] = {u'x', 0};

    {
        FakeServer nobody({});
        resetport(nobody.port());
    }
    EXPECT_EQ(0, CheckTeText(text));
    EXPECT_EQ(before, readLog());

    FakeServer server({{10, hex("01")}, {10, hex("00")}, {4, hex("01")}});
    resetport(server.port());
    EXPECT_EQ(1, CheckTeText(text));
    EXPECT_EQ(0, CheckTeText(text));
    EXPECT_EQ(1, IsInput());  // writes nothing

    const std::string added = readLog().substr(before.size());
    const std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} INFO  cpp client check text return\r\n");
    const std::string one = added.substr(0, added.size() / 2);
    EXPECT_TRUE(std::regex_match(one, line)) << one;
    EXPECT_TRUE(std::regex_match(added.substr(one.size()), line)) << added;
}

}  // namespace
}  // namespace vel::test
