// The wire protocol between velnoryc and velnorys: command codes and the
// readers and writers of its elements. A request is a 4-byte command code and
// the command's fields; a reply has one fixed shape per command.
//
//   integer  4 bytes, signed, little-endian (not network order)
//   result   1 byte, 1 true, 0 false
//   flag     4 bytes; the server looks at the first byte only
//   text     an integer N (byte count), then N bytes of UTF-16LE code units
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel {

// Each code is named after the host method it reaches; the value is also the
// method's row in the server's method table.
enum class CommandCode : std::int32_t {
    getText = 0,
    getCursor = 1,
    checkCursor = 2,
    canInput = 3,
    inputText = 4,
    pressKeys = 5,
    checkTextEx = 6,
    checkText = 7,
    setTimeOut = 8,
    resetTerm = 9,
};
inline constexpr int kCommandCount = 10;

// Text is sent and received straight from UTF-16 code units in memory, which
// is UTF-16LE only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "texts travel as the host's own UTF-16 units; a big-endian port needs a byte swap");

namespace wire {

// The most code units of one text the host serves (a request text, on both
// sides); a longer one is refused.
inline constexpr std::size_t kMaxTextUnits = 1023;

// The four integers that getText, checkCursor, inputText and checkTextEx
// carry right after the code, in order.
struct FourInts {
    std::int32_t a1, a2, a3, a4;
};

inline void putInt(std::uint8_t* at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(u);
    at[1] = static_cast<std::uint8_t>(u >> 8);
    at[2] = static_cast<std::uint8_t>(u >> 16);
    at[3] = static_cast<std::uint8_t>(u >> 24);
}

inline std::int32_t getInt(const std::uint8_t* at) {
    const std::uint32_t u = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                            std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
    return static_cast<std::int32_t>(u);
}

// A command code is valid when, taken as an unsigned number, it is below 10.
inline bool isCommand(std::int32_t code) {
    return static_cast<std::uint32_t>(code) < static_cast<std::uint32_t>(kCommandCount);
}

// The flag's truth is its first byte on the wire alone.
inline bool flagValue(const std::uint8_t* field) { return field[0] != 0; }

// Code units before the first U+0000, at most `limit`. Every getText scans
// a whole screen of text on both sides, so this looks at eight units at a
// time where the processor has SSE2 (every x86-64), then four at a time: a
// 64-bit word holds a zero unit exactly when
// (word - 0x0001...) & ~word & 0x8000... is not zero.
inline std::size_t unitsBeforeNul(const char16_t* units, std::size_t limit) {
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; limit - n >= 8; n += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + n));
        // Two mask bits per unit that is zero.
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, zero)));
        if (zeros != 0) return n + static_cast<std::size_t>(std::countr_zero(zeros)) / 2;
    }
#endif
    constexpr std::uint64_t kLowBits = 0x0001000100010001u, kHighBits = 0x8000800080008000u;
    for (; limit - n >= 4; n += 4) {
        std::uint64_t word;
        std::memcpy(&word, units + n, sizeof word);
        if ((word - kLowBits) & ~word & kHighBits) break;
    }
    while (n < limit && units[n] != u'\0') ++n;
    return n;
}

// The fixed-size part of one message (everything but a text's units),
// assembled on the stack so that the message leaves in one send.
class Message {
public:
    static constexpr std::size_t kCapacity = 32;

    Message& putInt(std::int32_t value) {
        wire::putInt(bytes_ + size_, value);
        size_ += 4;
        return *this;
    }
    Message& putCode(CommandCode code) { return putInt(static_cast<std::int32_t>(code)); }
    // The text's length field for `units` code units (its bytes go separately).
    Message& putTextLength(std::size_t units) { return putInt(static_cast<std::int32_t>(units * 2)); }

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t bytes_[kCapacity] = {};
    std::size_t size_ = 0;
};

}  // namespace wire
}  // namespace vel
