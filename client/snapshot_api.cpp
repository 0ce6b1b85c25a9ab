// vel_snapshot: the screen read once (getText, then getCursor) and handed
// to the one renderer.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "screen.h"
#include "snapshot.h"

using namespace vel::client;

// Arguments are checked before the host is asked for anything, so a bad call costs no exchange.
// The rendering is built whole before any of it is copied, and *length gets its full size in bytes
// even when `out` holds less.
extern "C" VELNORYC_API VelStatus vel_snapshot(VelTerminal* t, VelFormat format, char* out, int capacity,
                                               int* length) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (const VelStatus s = checkOutput(*t, out, capacity, length, "length"); s != VEL_TRUE) return s;
    if (format < VEL_FORMAT_TEXT || format > VEL_FORMAT_SVG) {
        setError(*t, "an unknown snapshot format %d", static_cast<int>(format));
        return VEL_BAD_ARGUMENT;
    }
    ScreenView view;
    if (const VelStatus s = readScreen(*t, &view, true); s != VEL_TRUE) return s;
    std::string rendering;
    try {  // nothing thrown leaves the library
        std::vector<std::u16string_view> rows;
        rows.reserve(static_cast<std::size_t>(view.rowCount));
        // The views copy no text: they point into the terminal's screen buffer, so no call on the
        // terminal may come between readScreen and the rendering.
        for (int r = 0; r < view.rowCount; ++r)
            rows.emplace_back(view.row[r].units, static_cast<std::size_t>(view.row[r].length));
        renderSnapshot(rows, view.rows, view.cols, {view.cursorRow, view.cursorCol}, format, rendering);
    } catch (const std::bad_alloc&) {
        setError(*t, "no memory for a snapshot of %d x %d", view.rows, view.cols);
        return VEL_BAD_ARGUMENT;
    }
    *length = static_cast<int>(std::min<std::size_t>(rendering.size(), 0x7FFFFFFF));
    if (capacity > 0) {
        // One unit of `capacity` is kept for the NUL: 25 bytes into a capacity of 10 store 9 and
        // the NUL, and *length says 25.
        const std::size_t kept = std::min(rendering.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(out, rendering.data(), kept);
        out[kept] = '\0';
    }
    return VEL_TRUE;
}
