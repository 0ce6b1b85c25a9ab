#include "trace.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "json.h"
#include "screen_models.h"
#include "private_file.h"
#include "trace_file.h"
#include "trace_view.h"


namespace vel::client {

using Clock = std::chrono::steady_clock;

// A screen as the trace keeps it: its rows' units one after another, and
// where each row ends. Kept from one read to the next, so that comparing a
// read with it, or taking a changed one, allocates nothing once it has room.
struct TraceRows {
    std::u16string units;
    std::vector<std::size_t> ends;

    std::size_t begin(std::size_t r) const { return r == 0 ? 0 : ends[r - 1]; }
    std::u16string_view row(std::size_t r) const {
        return std::u16string_view(units).substr(begin(r), ends[r] - begin(r));
    }
    void assign(const ScreenView& view) {
        units.clear();
        ends.clear();
        for (int r = 0; r < view.rowCount; ++r) {
            units.append(view.row[r].units, static_cast<std::size_t>(view.row[r].length));
            ends.push_back(units.size());
        }
    }
    bool operator==(const TraceRows& other) const { return ends == other.ends && units == other.units; }
    // Whether the view's rows are these, unit for unit.
    bool holds(const ScreenView& view) const {
        if (ends.size() != static_cast<std::size_t>(view.rowCount)) return false;
        std::size_t from = 0;
        for (int r = 0; r < view.rowCount; ++r) {
            const auto length = static_cast<std::size_t>(view.row[r].length);
            if (ends[static_cast<std::size_t>(r)] - from != length ||
                std::memcmp(units.data() + from, view.row[r].units, length * sizeof(char16_t)) != 0)
                return false;
            from += length;
        }
        return true;
    }
};

struct Trace {
    std::FILE* file = nullptr;  // null once the trace stopped, or before it began
    std::string path;
    // VELNORY_TRACE's folder while the trace waits for the terminal's first
    // call: a process that makes none leaves no file.
    std::string pendingFolder;
    std::string failure;  // why the trace stopped or never began, else empty
    Clock::time_point start;
    long long calls = 0;  // the number of the latest call begun
    bool busy = false;    // a call is being recorded

    // The call being recorded.
    const char* name = nullptr;
    Clock::time_point callStart;
    std::string args, results, line;

    // The last screen written, and room for a screen with its secret fields starred.
    bool screenWritten = false;
    VelArea area{};
    int cursorRow = 0, cursorCol = 0;
    bool cursorKnown = false;
    TraceRows rows, starred;
};

namespace {

std::atomic<int> terminalsTraced{0};

// Why the latest call without a terminal failed on this thread.
thread_local char orphanError[512];

double secondsSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Seconds to the microsecond, "%.6f" as integers print it (a traced call
// writes two of them; printf's floating point costs more than the rest).
void appendSeconds(double seconds, std::string& out) {
    const long long us = std::llround(seconds * 1e6);
    const unsigned long long whole = static_cast<unsigned long long>(us < 0 ? -us : us);
    char text[32];
    char* end = text + sizeof text;
    char* at = end;
    unsigned long long v = whole % 1000000;
    for (int i = 0; i < 6; ++i, v /= 10) *--at = static_cast<char>('0' + v % 10);
    *--at = '.';
    v = whole / 1000000;
    do *--at = static_cast<char>('0' + v % 10); while ((v /= 10) > 0);
    if (us < 0) *--at = '-';
    out.append(at, static_cast<std::size_t>(end - at));
}

void appendNumber(long long value, std::string& out) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<std::size_t>(r.ptr - text));
}

// [a,b,...]
void appendNumbers(std::initializer_list<long long> values, std::string& out) {
    out += '[';
    for (const long long v : values) {
        if (out.back() != '[') out += ',';
        appendNumber(v, out);
    }
    out += ']';
}

std::string wallClock() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// One event, one write: the line goes out whole, so a reader that follows
// the file never sees half of one and a crash loses none that was made. A
// write that fails (a full disk) stops the trace: a later line after a
// torn one would make the file unreadable, and the loss is told by
// vel_trace_status and the end of the trace.
void writeLine(Trace& trace, const std::string& line) {
    if (!trace.file) return;
    const int why = files::appendWhole(trace.file, line.data(), line.size());
    if (why == 0) return;
    trace.failure = "the trace " + trace.path + " stopped: " + std::strerror(why);
    std::fclose(trace.file);
    trace.file = nullptr;
}

// The keys are this file's own words: nothing in them to escape.
void appendKey(std::string& out, const char* key) {
    if (!out.empty()) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

std::u16string_view unitsOf(const velchar_t* text) {
    const auto* units = reinterpret_cast<const char16_t*>(text);
    std::size_t n = 0;
    while (units[n] != u'\0') ++n;
    return {units, n};
}

}  // namespace

const char* errorWithoutTerminal() { return orphanError[0] ? orphanError : nullptr; }

VelStatus failWithoutTerminal(VelStatus status, const std::string& why) {
    std::snprintf(orphanError, sizeof orphanError, "%s", why.c_str());
    return status;
}

// Reads the whole trace file; false with errorWithoutTerminal() set.
bool readTrace(const char* trace, std::string& text) {
    std::string why;
    if (readTraceFile(trace, text, why)) return true;
    failWithoutTerminal(VEL_FILE_ERROR, why);
    return false;
}

VelStatus traceToHtml(const char* trace, const char* html) {
    orphanError[0] = '\0';
    if (!trace || !html) return failWithoutTerminal(VEL_BAD_ARGUMENT, "a null trace or page path");
    try {
        std::string text, page, why;
        if (!readTrace(trace, text)) return VEL_FILE_ERROR;
        if (!renderTraceView(text, page, why))
            return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string(trace) + ": " + why);
        if (!files::writePrivate(html, page, why))
            return failWithoutTerminal(VEL_FILE_ERROR, "could not write the page " + why);
        return VEL_TRUE;
    } catch (const std::bad_alloc&) {
        return failWithoutTerminal(VEL_NO_MEMORY, "no memory for the trace's page");
    }
}

VelStatus traceTail(const char* trace, int steps, std::string& out) {
    orphanError[0] = '\0';
    if (!trace || steps < 0) return failWithoutTerminal(VEL_BAD_ARGUMENT, "a null trace or a negative count of steps");
    try {
        std::string text, why;
        if (!readTrace(trace, text)) return VEL_FILE_ERROR;
        bool ended = false;
        if (!renderTraceTail(text, steps, out, ended, why))
            return failWithoutTerminal(VEL_BAD_ARGUMENT, std::string(trace) + ": " + why);
        return ended ? VEL_TRUE : VEL_FALSE;
    } catch (const std::bad_alloc&) {
        return failWithoutTerminal(VEL_NO_MEMORY, "no memory for the trace's view");
    }
}

namespace {

// Opens trace.path and writes the start line: false with the reason in `why`.
bool beginTrace(VelTerminal& t, Trace& trace, std::string& why) {
    std::FILE* file = files::openPrivate(trace.path.c_str(), files::Mode::Append, why);
    if (!file) return false;
    trace.file = file;
    trace.start = Clock::now();
    std::string& line = trace.line;
    line = "{\"event\":\"start\",\"version\":1,\"time\":\"" + wallClock() + "\",\"peer\":";
    if (t.connection.peer[0]) json::appendString(std::string_view(t.connection.peer), line);
    else line += "null";
    line += ",\"address\":";
    if (t.connection.host[0]) json::appendString(std::string_view(t.connection.host), line);
    else line += "null";
    line += ",\"port\":" + std::to_string(t.connection.port) + ",\"shape\":{\"rows\":" + std::to_string(t.screen.rows) +
            ",\"cols\":" + std::to_string(t.screen.cols) + "},\"process\":" + std::to_string(files::processId()) + "}\n";
    writeLine(trace, line);
    return true;
}

// VELNORY_TRACE's trace, begun at the terminal's first call. One that cannot
// begin leaves the calls untraced, as they answer without it, and says why
// once a process.
void beginPending(VelTerminal& t) {
    Trace& trace = *t.trace;
    const std::string folder = std::move(trace.pendingFolder);
    trace.pendingFolder.clear();
    try {
        // The folder must be this user's alone: in a folder others can write,
        // a name of ours could be theirs by the time it is made.
        std::string why;
        if (files::privateFolder(folder.c_str(), why) && beginTrace(t, trace, why)) return;
        trace.failure = "VELNORY_TRACE: no trace: " + why;
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            std::fprintf(stderr, "velnory: %s\n", trace.failure.c_str());
            std::fflush(stderr);  // a program may buffer its standard error
        }
    } catch (const std::bad_alloc&) {
        if (trace.file) std::fclose(trace.file);
        trace.file = nullptr;
        trace.failure = "VELNORY_TRACE: no memory for a trace";
    }
}

}  // namespace

VelStatus startTrace(VelTerminal& t, const char* path) {
    endTrace(t);
    clearError(t);
    Trace* trace = new (std::nothrow) Trace;
    if (!trace) {
        setError(t, "no memory for a trace");
        return VEL_NO_MEMORY;
    }
    try {
        trace->path = path;
        std::string why;
        if (!beginTrace(t, *trace, why)) {
            delete trace;
            setError(t, "could not open the trace file %s", why.c_str());
            return VEL_FILE_ERROR;
        }
        t.trace = trace;
        return trace->file ? VEL_TRUE : traceStatus(t);
    } catch (const std::bad_alloc&) {
        if (trace->file) std::fclose(trace->file);
        delete trace;
        setError(t, "no memory for a trace");
        return VEL_NO_MEMORY;
    }
}

VelStatus endTrace(VelTerminal& t) {
    Trace* trace = t.trace;
    if (!trace) return VEL_TRUE;
    if (!trace->pendingFolder.empty()) {  // no call, no file
        t.trace = nullptr;
        delete trace;
        return VEL_TRUE;
    }
    try {
        std::string line = "{\"event\":\"end\",\"t\":";
        appendSeconds(secondsSince(trace->start, Clock::now()), line);
        line += ",\"calls\":" + std::to_string(trace->calls) + "}\n";
        writeLine(*trace, line);
    } catch (const std::bad_alloc&) {
    }
    VelStatus status = traceStatus(t);
    if (trace->file && std::fclose(trace->file) != 0 && status == VEL_TRUE) {
        setError(t, "the trace %s stopped: %s", trace->path.c_str(), std::strerror(errno));
        status = VEL_FILE_ERROR;
    }
    t.trace = nullptr;
    delete trace;
    return status;
}

VelStatus traceStatus(VelTerminal& t) {
    if (!t.trace) return VEL_FALSE;
    if (!t.trace->pendingFolder.empty()) beginPending(t);
    if (t.trace->file) return VEL_TRUE;
    setError(t, "%s", t.trace->failure.c_str());
    return VEL_FILE_ERROR;
}

VelStatus traceNote(VelTerminal& t, const char* utf8) {
    Trace* trace = t.trace;
    if (!trace) return VEL_TRUE;
    try {
        std::string line = "{\"event\":\"note\",\"t\":";
        appendSeconds(secondsSince(trace->start, Clock::now()), line);
        line += ",\"seq\":" + std::to_string(trace->calls) + ",\"text\":";
        json::appendString(std::string_view(utf8), line);
        line += "}\n";
        writeLine(*trace, line);
        if (trace->file || trace->failure.empty()) return VEL_TRUE;
        setError(t, "%s", trace->failure.c_str());  // the note is lost with the trace
        return VEL_FILE_ERROR;
    } catch (const std::bad_alloc&) {
        return VEL_NO_MEMORY;
    }
}

void traceFromEnvironment(VelTerminal& t) {
    std::string named;
    if (!files::environment("VELNORY_TRACE", named) || named.empty()) return;
    const char* dir = named.c_str();
    try {
        auto* trace = new Trace;
        trace->pendingFolder = dir;
        trace->path = std::string(dir) + "/velnory-" + std::to_string(files::processId()) + "-" +
                      std::to_string(++terminalsTraced) + ".jsonl";
        t.trace = trace;
    } catch (const std::bad_alloc&) {
    }
}

namespace {

bool anySecretField(const VelTerminal& t) {
    if (!t.models) return false;
    for (const ScreenModel& m : t.models->screens)
        for (const FieldModel& f : m.fields)
            if (f.secret) return true;
    return false;
}

// The rows of `view` as a trace keeps them into `rows`, where a model has a
// secret field: a field its screen's model marks secret starred, whatever
// stands in it. False when they cannot be written safely: a part of the
// screen, or a secret field its model cannot place, cannot be told by the
// models while any of them has a secret field.
bool starSecrets(VelTerminal& t, const ScreenView& view, const VelArea& area, TraceRows& rows) {
    rows.assign(view);
    const bool whole = area.row1 == 1 && area.col1 == 1 && area.col2 == t.screen.cols && view.rowCount == view.rows &&
                       view.rows == t.screen.rows;
    if (!whole) return false;
    const ScreenModel* model = screenShowing(t, view);
    if (!model) return true;
    char saved[sizeof t.error];
    std::memcpy(saved, t.error, sizeof saved);  // a label not found is no error of the call's
    bool placed = true;
    for (const FieldModel& f : model->fields) {
        if (!f.secret) continue;
        int row = 0, col = 0;
        if (locateField(t, *model, f, view, &row, &col) != VEL_TRUE || row < 1 || row > view.rowCount) {
            placed = false;
            continue;
        }
        const auto r = static_cast<std::size_t>(row - 1);
        const std::size_t from = rows.begin(r);
        const auto length = static_cast<int>(rows.row(r).size());
        for (int c = col - 1; c >= 0 && c < col - 1 + f.length && c < length; ++c) {
            char16_t& unit = rows.units[from + static_cast<std::size_t>(c)];
            if (unit != u' ') unit = u'*';
        }
    }
    std::memcpy(t.error, saved, sizeof saved);
    return placed;
}

}  // namespace

bool writeScreen(VelTerminal& t, const ScreenView& view, const VelArea& area, bool withCursor) {
    if (t.traceMask || !t.trace->file) return false;  // a field the host does not echo may stand in what a host gives
    Trace& trace = *t.trace;
    try {
        // Starred where a model has a secret field, else the view's rows as they stand.
        const bool secrets = anySecretField(t);
        if (secrets && !starSecrets(t, view, area, trace.starred)) return false;  // as a secret's echo may stand in it
        const auto same = [&] {
            if (!trace.screenWritten || std::memcmp(&trace.area, &area, sizeof area) != 0) return false;
            if (withCursor && (!trace.cursorKnown || trace.cursorRow != view.cursorRow ||
                               trace.cursorCol != view.cursorCol))
                return false;
            return secrets ? trace.rows == trace.starred : trace.rows.holds(view);
        };
        if (same()) return true;
        trace.screenWritten = true;
        trace.area = area;
        trace.cursorKnown = withCursor;
        trace.cursorRow = view.cursorRow;
        trace.cursorCol = view.cursorCol;
        if (secrets) std::swap(trace.rows, trace.starred);
        else trace.rows.assign(view);
        std::string& line = trace.line;
        line = "{\"event\":\"screen\",\"t\":";
        appendSeconds(secondsSince(trace.start, Clock::now()), line);
        line += ",\"seq\":";
        appendNumber(trace.calls, line);
        line += ",\"shape\":{\"rows\":";
        appendNumber(t.screen.rows, line);
        line += ",\"cols\":";
        appendNumber(t.screen.cols, line);
        line += '}';
        if (area.row1 != 1 || area.col1 != 1 || area.row2 != t.screen.rows || area.col2 != t.screen.cols) {
            line += ",\"area\":";
            appendNumbers({area.row1, area.col1, area.row2, area.col2}, line);
        }
        line += ",\"rows\":[";
        for (std::size_t r = 0; r < trace.rows.ends.size(); ++r) {
            if (r) line += ',';
            json::appendString(trace.rows.row(r), line);
        }
        line += "]";
        if (withCursor) {
            line += ",\"cursor\":";
            appendNumbers({view.cursorRow, view.cursorCol}, line);
        }
        line += "}\n";
        writeLine(trace, line);
        return trace.file != nullptr;
    } catch (const std::bad_alloc&) {
        trace.screenWritten = false;
        return false;
    }
}

void TracedCall::begin(VelTerminal& t, const char* name) {
    if (!t.trace->pendingFolder.empty() && !t.trace->busy) beginPending(t);
    if (t.trace->busy || !t.trace->file) return;
    t_ = &t;
    trace_ = t.trace;
    trace_->busy = true;
    trace_->name = name;
    trace_->callStart = Clock::now();
    ++trace_->calls;
    trace_->args.clear();
    trace_->results.clear();
    t.connection.connectOwner = nullptr;  // set by a connect this call makes
}

TracedCall::~TracedCall() {
    if (trace_) trace_->busy = false;
}

namespace {

// Appends "key": and what `value(out)` writes to `out` (the call's args or
// results); memory running out loses the member, never the call.
template <class Value>
void member(std::string& out, const char* key, Value value) {
    try {
        appendKey(out, key);
        value(out);
    } catch (const std::bad_alloc&) {
    }
}

void appendText(const velchar_t* text, std::string& out) {
    if (!text) out += "null";
    else json::appendString(unitsOf(text), out);
}

}  // namespace

void TracedCall::number(const char* key, long long value) {
    if (trace_) member(trace_->args, key, [&](std::string& out) { appendNumber(value, out); });
}

void TracedCall::text(const char* key, const velchar_t* text) {
    if (trace_) member(trace_->args, key, [&](std::string& out) { appendText(text, out); });
}

void TracedCall::typed(const char* key, const velchar_t* text) {
    if (!trace_) return;
    if (!text || !t_->traceMask) return this->text(key, text);
    member(trace_->args, key, [&](std::string& out) {
        out += "{\"masked\":true,\"length\":" + std::to_string(unitsOf(text).size()) + "}";
    });
}

namespace {

// A list of `count` texts as JSON, each by `one`; null for a null list.
template <class Text, class One>
void appendList(const Text* const* texts, int count, std::string& out, One one) {
    if (!texts || count < 0) {
        out += "null";
        return;
    }
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        one(texts[i]);
    }
    out += ']';
}

void appendUtf8(const char* text, std::string& out) {
    if (!text) out += "null";
    else json::appendString(std::string_view(text), out);
}

}  // namespace

void TracedCall::texts(const char* key, const velchar_t* const* texts, int count) {
    if (!trace_) return;
    member(trace_->args, key, [&](std::string& out) {
        appendList(texts, count, out, [&](const velchar_t* text) { appendText(text, out); });
    });
}

void TracedCall::utf8(const char* key, const char* text) {
    if (trace_) member(trace_->args, key, [&](std::string& out) { appendUtf8(text, out); });
}

void TracedCall::utf8s(const char* key, const char* const* texts, int count) {
    if (!trace_) return;
    member(trace_->args, key, [&](std::string& out) {
        appendList(texts, count, out, [&](const char* text) { appendUtf8(text, out); });
    });
}

void TracedCall::area(const char* key, const VelArea* a) {
    if (!trace_) return;
    member(trace_->args, key, [&](std::string& out) {
        if (!a) out += "null";
        else appendNumbers({a->row1, a->col1, a->row2, a->col2}, out);
    });
}

void TracedCall::result(const char* key, long long value) {
    if (trace_) member(trace_->results, key, [&](std::string& out) { appendNumber(value, out); });
}

void TracedCall::resultText(const char* key, const char16_t* units, std::size_t length) {
    // A read the screen lines could not star may hold a secret field's echo.
    if (!trace_ || t_->traceMask || anySecretField(*t_)) return;
    member(trace_->results, key,
           [&](std::string& out) { json::appendString(std::u16string_view(units, length), out); });
}

void TracedCall::resultTrue(const char* key) {
    if (trace_) member(trace_->results, key, [](std::string& out) { out += "true"; });
}

VelStatus TracedCall::finish(VelStatus status) {
    if (!trace_) return status;
    Trace& trace = *trace_;
    const Clock::time_point now = Clock::now();
    try {
        std::string& line = trace.line;
        line = "{\"event\":\"call\",\"t\":";
        appendSeconds(secondsSince(trace.start, trace.callStart), line);
        line += ",\"seq\":";
        appendNumber(trace.calls, line);
        line += ",\"call\":";
        json::appendString(std::string_view(trace.name), line);
        line += ",\"args\":{";
        line += trace.args;
        line += "},\"status\":";
        json::appendString(std::string_view(vel_status_name(status)), line);
        line += ",\"duration\":";
        appendSeconds(secondsSince(trace.callStart, now), line);
        if (!trace.results.empty()) {
            line += ",\"result\":{";
            line += trace.results;
            line += '}';
        }
        if (t_->connection.connectOwner) {
            line += ",\"connect\":{\"peer\":";
            json::appendString(std::string_view(t_->connection.peer), line);
            line += ",\"owner\":";
            json::appendString(std::string_view(t_->connection.connectOwner), line);
            line += "}";
        }
        if (status != VEL_TRUE && status != VEL_FALSE && t_->error[0]) {
            line += ",\"error\":";
            json::appendString(std::string_view(t_->error), line);
        }
        line += "}\n";
        writeLine(trace, line);
    } catch (const std::bad_alloc&) {
    }
    return status;
}

}  // namespace vel::client
