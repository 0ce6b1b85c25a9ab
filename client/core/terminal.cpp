/*
 * Builds, sizes and tears down a terminal, and holds the shared steps for result text, errors and
 * output checks. createTerminal takes its first buffers from setScreenShape and hands a half-made
 * terminal to destroyTerminal. The screen's rows, text and three grids point into one block, so
 * they are replaced and freed together.
 */
#include "terminal.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "screen_models.h"

namespace vel::client {

VelTerminal* createTerminal(const char* host, std::int32_t port) {
    // The braces zero the pointers and counts, so destroyTerminal can run before a screen exists.
    auto* t = new (std::nothrow) VelTerminal{};
    if (!t) return nullptr;
    t->pollMs = 20;
    if (!makeConnection(t->connection, host, port) || !setScreenShape(t->screen, 24, 80)) {
        destroyTerminal(t);
        return nullptr;
    }
    return t;
}

void destroyTerminal(VelTerminal* t) {
    if (!t) return;
    freeConnection(t->connection);
    freeScreenState(t->screen);
    delete[] t->results.text;
    freeScreenModels(t->models);
    delete t;
}

bool setScreenShape(ScreenState& s, int rows, int cols) {
    // A line end of up to two units ("\r\n") after each row.
    const std::size_t capacity = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols + 2);
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const auto rowCount = static_cast<std::size_t>(rows);
    // Equal cells can need unequal text room: 24 x 80 takes 24 * 82 = 1968 units, 80 x 24 takes 80
    // * 26 = 2080. A shape that fits keeps the block.
    if (!s.block || capacity > s.capacity || rowCount > s.rowRoom || cells > s.cellRoom) {
        // One allocation for all of them: a terminal opened for one call
        // pays for one, and what it held is not kept over a larger shape.
        const std::size_t rowBytes = rowCount * sizeof(ScreenRow);
        auto* block = static_cast<unsigned char*>(
            ::operator new(rowBytes + (capacity + 3 * cells) * sizeof(char16_t), std::nothrow));
        if (!block) return false;
        ::operator delete(s.block);
        s.block = block;
        // Rows come first because their pointers need stricter alignment than the units behind
        // them.
        s.row = reinterpret_cast<ScreenRow*>(block);
        s.text = reinterpret_cast<char16_t*>(block + rowBytes);
        s.grid = s.text + capacity;
        s.last = s.grid + cells;
        s.baseline = s.last + cells;
        s.capacity = capacity;
        s.rowRoom = rowCount;
        s.cellRoom = cells;
        s.lastRead = false;
    }
    if (rows != s.rows || cols != s.cols) s.lastRead = false;  // a screen of another shape
    s.rows = rows;
    s.cols = cols;
    return true;
}

void freeScreenState(ScreenState& s) {
    ::operator delete(s.block);
    s = ScreenState{};
}

bool reserveText(Results& r, std::size_t units) {
    // Strictly less, as the capacity counts the NUL: 11 holds 10 units.
    if (r.text && units < r.textCapacity) return true;
    auto* text = new (std::nothrow) char16_t[units + 1];
    if (!text) return false;
    // The old text is not copied, so pointers to it end here.
    delete[] r.text;
    r.text = text;
    r.textCapacity = units + 1;
    return true;
}

// Longer messages are cut to the buffer; no argument may point into t.error, which is being
// overwritten.
void setError(VelTerminal& t, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(t.error, sizeof t.error, format, args);
    va_end(args);
}

VelStatus checkOutput(VelTerminal& t, const void* out, int capacity, int* size, const char* sizeName) {
    // A null output passes with capacity 0.
    if (!size || capacity < 0 || (!out && capacity > 0)) {
        setError(t, "a null %s or output, or a negative capacity", sizeName);
        return VEL_BAD_ARGUMENT;
    }
    *size = 0;
    return VEL_TRUE;
}

}  // namespace vel::client
