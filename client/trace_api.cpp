// vel_set_trace, vel_set_trace_mask and vel_trace_to_html.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "trace.h"
#include "trace_view.h"

using namespace vel::client;

namespace {

// Why the latest call without a terminal failed on this thread, for vel_error(NULL).
thread_local char orphanError[512];

// Cuts a long reason to fit the thread's buffer, and gives the status back so that a failing path
// is a single return.
VelStatus failWithoutTerminal(VelStatus status, const std::string& why) {
    std::snprintf(orphanError, sizeof orphanError, "%s", why.c_str());
    return status;
}

}  // namespace

namespace vel::client {

const char* errorWithoutTerminal() { return orphanError[0] ? orphanError : nullptr; }

}  // namespace vel::client

extern "C" {

VELNORYC_API VelStatus vel_set_trace(VelTerminal* t, const char* path) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    // A null path means stop. endTrace does nothing on a terminal without a trace, so stopping
    // twice also succeeds.
    if (!path) {
        endTrace(*t);
        return VEL_TRUE;
    }
    return startTrace(*t, path);
}

VELNORYC_API VelStatus vel_set_trace_mask(VelTerminal* t, int on) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    // Acts on what is recorded from now on: typed texts shrink to their length, while screens and
    // result texts are left out. The flag belongs to the terminal, so it can be set before a trace
    // starts.
    t->traceMask = on != 0;
    return VEL_TRUE;
}

VELNORYC_API VelStatus vel_trace_to_html(const char* trace, const char* html) {
    // A success must not leave the reason of an earlier failure behind.
    orphanError[0] = '\0';
    if (!trace || !html) return failWithoutTerminal(VEL_BAD_ARGUMENT, "a null trace or page path");
    try {
        std::string text, page, why;
        std::FILE* in = std::fopen(trace, "rb");
        if (!in) return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string("could not read the trace ") + trace + ": " +
                                                                  std::strerror(errno));
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
        const bool readWell = !std::ferror(in);
        std::fclose(in);
        if (!readWell) return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string("could not read the trace ") + trace);
        // Rendering comes before the page is opened for writing, so a trace that is refused does
        // not empty an existing page.
        if (!renderTraceView(text, page, why))
            return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string(trace) + ": " + why);
        std::FILE* out = std::fopen(html, "wb");
        if (!out) return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string("could not write the page ") + html + ": " +
                                                                   std::strerror(errno));
        const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
        // fclose can replace errno, so the value belonging to a short write is saved first. The
        // close still runs in that case, since it is the left side of the condition.
        const int error = errno;
        if (std::fclose(out) != 0 || !written)
            return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string("could not write the page ") + html + ": " +
                                                             std::strerror(written ? errno : error));
        return VEL_TRUE;
    } catch (const std::bad_alloc&) {
        return failWithoutTerminal(VEL_BAD_ARGUMENT, "no memory for the trace's page");
    }
}

}  // extern "C"
