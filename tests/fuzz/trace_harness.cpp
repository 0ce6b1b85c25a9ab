// The trace reader and the JSON strings of snapshots and traces: any bytes
// as a trace file go through the viewer and the live view without a crash,
// and any UTF-16 units written as a JSON string read back as the same units.
#include <string>

#include "harness.h"
#include "json.h"
#include "trace_view.h"
#include "utf.h"

namespace vel::fuzz {

int traceInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string html, view, error;
    if (client::renderTraceView(text, html, error)) {
        if (html.size() < 8 || html.compare(html.size() - 8, 8, "</html>\n") != 0) fail("a page cut short");
    } else if (error.empty()) {
        fail("a trace refused without a reason");
    }
    bool ended = false;
    error.clear();
    if (!client::renderTraceTail(text, 5, view, ended, error) && error.empty())
        fail("a live view refused without a reason");

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::string written;
    client::json::appendString(units, written);
    std::u16string check;
    if (!utf::fromUtf8(written, check)) fail("a JSON string that is not UTF-8");
    client::json::Value back;
    if (!client::json::parse(written, back) || !back.isString()) fail("a JSON string that does not parse");
    if (back.string != units) fail("a JSON string that reads back as other units");
    return 0;
}

}  // namespace vel::fuzz
