// The one renderer of a screen, behind vel_snapshot: what velterm, the
// Python package and the Java Terminal show. A pure function of the rows,
// the shape and the cursor, so that it is tested without a host.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velnory.h"

namespace vel::client {

// Renders a screen of `rows` x `cols` (each at least 1) in `format` (a
// VelFormat) and appends it to `out` as UTF-8. `lines` are the screen's rows
// from the top: units past `cols` are cut, missing rows are blank. The
// cursor (1-based, as the host gave it) is marked only when it is on the
// screen. False, with `out` unchanged, for an unknown format.
bool renderSnapshot(std::span<const std::u16string_view> lines, int rows, int cols, VelPosition cursor, int format,
                    std::string& out);

}  // namespace vel::client
