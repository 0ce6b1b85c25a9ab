#include "terminal.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "screen_models.h"

namespace vel::client {

VelTerminal* createTerminal(const char* host, std::int32_t port) {
    auto* t = new (std::nothrow) VelTerminal{};
    if (!t) return nullptr;
    t->pollMs = 20;
    t->results.text = new (std::nothrow) char16_t[1]{u'\0'};
    t->results.textCapacity = 1;
    if (!makeConnection(t->connection, host, port) || !t->results.text || !setScreenShape(t->screen, 24, 80)) {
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
    if (capacity > s.capacity) {
        auto* text = new (std::nothrow) char16_t[capacity];
        if (!text) return false;
        delete[] s.text;
        s.text = text;
        s.capacity = capacity;
    }
    if (rows > s.rows || !s.row) {
        auto* row = new (std::nothrow) ScreenRow[static_cast<std::size_t>(rows)];
        if (!row) return false;
        delete[] s.row;
        s.row = row;
    }
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (cells > static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols) || !s.grid) {
        auto* grid = new (std::nothrow) char16_t[cells];
        auto* last = new (std::nothrow) char16_t[cells];
        auto* baseline = new (std::nothrow) char16_t[cells];
        if (!grid || !last || !baseline) {
            delete[] grid;
            delete[] last;
            delete[] baseline;
            return false;
        }
        delete[] s.grid;
        delete[] s.last;
        delete[] s.baseline;
        s.grid = grid;
        s.last = last;
        s.baseline = baseline;
    }
    if (rows != s.rows || cols != s.cols) s.lastRead = false;  // a screen of another shape
    s.rows = rows;
    s.cols = cols;
    return true;
}

void freeScreenState(ScreenState& s) {
    delete[] s.text;
    delete[] s.row;
    delete[] s.grid;
    delete[] s.last;
    delete[] s.baseline;
    s = ScreenState{};
}

bool reserveText(Results& r, std::size_t units) {
    if (units < r.textCapacity) return true;
    auto* text = new (std::nothrow) char16_t[units + 1];
    if (!text) return false;
    delete[] r.text;
    r.text = text;
    r.textCapacity = units + 1;
    return true;
}

void setError(VelTerminal& t, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(t.error, sizeof t.error, format, args);
    va_end(args);
}

VelStatus checkOutput(VelTerminal& t, const void* out, int capacity, int* size, const char* sizeName) {
    if (!size || capacity < 0 || (!out && capacity > 0)) {
        setError(t, "a null %s or output, or a negative capacity", sizeName);
        return VEL_BAD_ARGUMENT;
    }
    *size = 0;
    return VEL_TRUE;
}

}  // namespace vel::client
