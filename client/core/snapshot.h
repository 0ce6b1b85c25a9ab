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

// The screen as the HTML pages show it (the HTML snapshot, the trace
// viewer): a <pre class="screen"> element of one <span class="row"> per row,
// the cursor's cell in <span class="cursor">; with `previous` (the screen
// before, read with the same shape) the cells that differ from it in
// <span class="changed">, for a page to style.
void renderScreenElement(std::span<const std::u16string_view> lines, int rows, int cols, VelPosition cursor,
                         const std::span<const std::u16string_view>* previous, std::string& out);
// Appends `utf8` with &, <, > and " as XML entities.
void appendXmlEscaped(std::string_view utf8, std::string& out);

// The CSS that renderScreenElement's classes "screen" and "cursor" need.
std::string screenStyle();

}  // namespace vel::client
