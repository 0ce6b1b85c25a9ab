#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vel::wire {
namespace {

TEST(Wire, IntegersAreLittleEndianWhateverTheSign) {
    struct Case {
        std::int32_t value;
        std::uint8_t bytes[4];
    } cases[] = {
        {30, {0x1E, 0, 0, 0}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {256, {0, 1, 0, 0}},
        {INT32_MIN, {0, 0, 0, 0x80}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[4];
        putInt(out, c.value);
        EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
        EXPECT_EQ(c.value, getInt(c.bytes));
    }
}

TEST(Wire, OnlyZeroToNineAreCommands) {
    for (int code = 0; code <= 9; ++code) EXPECT_TRUE(isCommand(code));
    for (int code : {10, -1, INT32_MIN, INT32_MAX}) EXPECT_FALSE(isCommand(code)) << code;
}

TEST(Wire, FlagIsItsFirstByte) {
    const std::uint8_t one[] = {1, 0, 0, 0}, two[] = {2, 0, 0, 0}, high[] = {0, 1, 0, 0};
    EXPECT_TRUE(flagValue(one));
    EXPECT_TRUE(flagValue(two));
    EXPECT_FALSE(flagValue(high));
}

TEST(Wire, UnitsBeforeNulFindsTheFirstNulWhereverItStands) {
    // Forty-one units, so that the NUL falls in every lane of an 8-unit
    // vector and of a 4-unit word, in the tails after them, and with the
    // scan starting off their boundaries. Units with high bits set, or
    // whose two bytes differ, are not NULs.
    const char16_t fill[] = {u'A', char16_t(0xFFFF), char16_t(0x8000), char16_t(0x0100), char16_t(0x0001)};
    constexpr std::size_t kUnits = 41;
    for (std::size_t start = 0; start < 3; ++start) {
        for (std::size_t nul = 0; nul <= kUnits; ++nul) {
            char16_t units[kUnits + 3];
            for (std::size_t i = 0; i < kUnits + 3; ++i) units[i] = fill[i % 5];
            if (nul < kUnits) units[start + nul] = u'\0';
            for (std::size_t limit : {0, 3, 4, 7, 8, 9, 13, 16, 17, 24, 31, 40, 41}) {
                const std::size_t expected = nul < limit ? nul : limit;
                EXPECT_EQ(expected, unitsBeforeNul(units + start, limit))
                    << "start " << start << ", NUL at " << nul << ", limit " << limit;
            }
        }
    }
}

TEST(Wire, MessageAssemblesFieldsInOrder) {
    Message m;
    m.putCode(CommandCode::pressKeys).putTextLength(2);
    const std::uint8_t expected[] = {5, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_EQ(sizeof expected, m.size());
    EXPECT_EQ(0, std::memcmp(expected, m.data(), m.size()));
}

}  // namespace
}  // namespace vel::wire
