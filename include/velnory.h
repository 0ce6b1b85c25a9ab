/*
 * velnory: terminals as objects.
 *
 * A VelTerminal is one connection to one velnorys request processor (one
 * terminal session in a Java host). Every call answers with a VelStatus that
 * tells the host's "no" (VEL_FALSE) from each way a call can fail, and
 * vel_error() says in words what failed and where. On top of the ten
 * commands sit helpers that read the screen with getText and search it on
 * this side: find a text; wait for a text to appear or go, for any of
 * several texts, for the screen to settle or change, for a test of the
 * caller's, or for input.
 * The helpers never change the host's own time-out.
 *
 * The wire is the one the twelve functions of velnoryc.h speak: each command
 * function is one request and one reply, byte for byte what they send. Both
 * interfaces live in the same library and may be used side by side; the
 * twelve use a process-wide terminal of their own, never one of yours.
 *
 * Threads: make one call at a time on a terminal (vel_close included).
 * Different terminals may be used from different threads at the same time.
 *
 * Blocking: a command blocks until its reply has come. A new terminal's
 * connect waits as long as the system takes and each reply at most
 * VEL_DEFAULT_REPLY_MS (a host serving another client answers nothing until
 * that client leaves); vel_set_timeouts sets both.
 *
 * Texts going to the host are NUL-terminated UTF-16 strings (velchar_t,
 * VELTEXT("...") for literals); only the units before the first NUL are
 * sent. A null text pointer is VEL_BAD_ARGUMENT. The host serves at most
 * VEL_MAX_TEXT_UNITS (1023) units per text: a longer one is
 * VEL_TEXT_TOO_LONG and nothing is sent. Snapshots and error lines come out
 * as UTF-8.
 *
 * Results: one that can be copied has a pair of names, vel_get_X to copy it
 * into the caller's buffer and vel_read_X to hand back one the terminal
 * owns, whole, from one read, valid until the next call on the terminal
 * unless said otherwise: vel_get_area_text and vel_read_area_text,
 * vel_get_snapshot and vel_read_snapshot.
 *
 * Buffers: every copying call fills one by one rule. `capacity` counts the
 * units of `out` (bytes for UTF-8), the NUL included. With room (capacity
 * above 0) the first min(whole, capacity - 1) units are copied and a NUL
 * after them, always; `*length` gets the whole result's size without its
 * NUL. A short buffer is no failure: the call answers as it would, and
 * *length >= capacity tells the caller to ask again with room for
 * *length + 1. A capacity of 0 copies nothing (`out` may then be NULL). A
 * null `length`, a negative capacity or a null `out` with room is
 * VEL_BAD_ARGUMENT. On failure `*length` is 0 and a buffer with room holds "".
 * (vel_find_text copies places by the same rule, without the NUL.)
 *
 * Areas: a call about part of the screen takes a `const VelArea*`; NULL is
 * the whole screen (see vel_set_screen).
 *
 * Errors: every call that can fail clears the error it may set first
 * (vel_error of its terminal, vel_error(NULL) for the calls without one),
 * so the text is always the latest call's.
 *
 * Old forms, kept for the programs that use them, are at the end.
 *
 * Needs C99 or C++11, or later; VELTEXT needs C11 or C++11 (see velnoryc.h).
 */
#ifndef VELNORY_H
#define VELNORY_H

#include <stdint.h>

#include "velnoryc.h" /* velchar_t, VELTEXT, VELNORYC_API */

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of every call. */
typedef enum VelStatus {
    VEL_TRUE = 1,           /* done; or the host said yes */
    VEL_FALSE = 0,          /* the host said no */
    VEL_NO_CONNECTION = -1, /* no connection could be made, or the server on this
                               computer runs as another user; nothing was sent */
    VEL_BROKEN = -2,        /* the connection ended or failed mid-exchange; it is
                               closed, and the next call connects afresh */
    VEL_TIMED_OUT = -3,     /* a wait ran out of time; the connection stays */
    VEL_TEXT_TOO_LONG = -4, /* a text of more than VEL_MAX_TEXT_UNITS; nothing was sent */
    VEL_BAD_ARGUMENT = -5,  /* a null terminal, text or output pointer, a
                               negative time-out and the like; nothing was sent */
    VEL_NO_REPLY = -6,      /* no reply within the reply time-out (is another
                               client connected?); the connection is closed, so
                               a late reply is never taken for a later one */
    VEL_NO_MEMORY = -7,     /* memory ran out; a reply cut short by it closed
                               the connection */
    VEL_NO_SUCH_FIELD = -8, /* the model of the screen showing has no field of
                               that name, or no model knows the screen */
    VEL_LABEL_NOT_FOUND = -9, /* the field's label is not on the screen */
    VEL_LABEL_AMBIGUOUS = -10, /* the field's label stands on the screen more
                                  than once; vel_error names the places */
    VEL_READ_ONLY = -11,    /* the field may be read, not typed into */
    VEL_FILE_ERROR = -12    /* a file could not be opened, read or written (a
                               trace, its page); vel_error names it and why */
} VelStatus;

/* The port a host serves on unless told otherwise; the twelve's first port. */
#define VEL_DEFAULT_PORT 12081

/* The most UTF-16 units a text to the host may have. */
#define VEL_MAX_TEXT_UNITS 1023

/* The quiet time the front ends give vel_wait_answer after an action, in
 * milliseconds: a screen unchanged this long is the host's answer. */
#define VEL_DEFAULT_QUIET_MS 200

/* The reply time-out of a new terminal, in milliseconds: longer than the
 * longest check a host makes by its own time-out (the demo host's go up to
 * 60 s). The twelve functions keep theirs: no bound. */
#define VEL_DEFAULT_REPLY_MS 65000

/* A test of the screen for vel_wait_until: `screen` holds rows x cols
 * units, row after row, each row padded with spaces to `cols`, with no line
 * breaks and no NUL at the end; valid during the call only. Non-zero when
 * the screen is what the caller waits for. */
typedef int (*VelScreenTest)(const velchar_t* screen, int rows, int cols, void* context);

/* A place on the screen, rows and columns counted from 1. */
typedef struct VelPosition {
    int row;
    int col;
} VelPosition;

/* A rectangle of the screen, both corners included. */
typedef struct VelArea {
    int row1, col1, row2, col2;
} VelArea;

/* The formats of the snapshots and renderings. */
typedef enum VelFormat {
    VEL_FORMAT_TEXT = 0,  /* the screen in a frame with a ruler and the cursor marked */
    VEL_FORMAT_PLAIN = 1, /* the bare rows, each ended by "\n" */
    VEL_FORMAT_JSON = 2,  /* {"rows":[...],"cursor":{"row":R,"col":C},"shape":{"rows":N,"cols":M}} */
    VEL_FORMAT_HTML = 3,  /* a self-contained HTML page of the screen */
    VEL_FORMAT_SVG = 4,   /* a self-contained SVG picture of the screen */
    VEL_FORMAT_ANSI = 5   /* the screen drawn on a terminal of at least its shape:
                             each row at its place, the cursor at its place (hidden
                             when off the screen), controls shown as U+FFFD */
} VelFormat;

/*
 * A screen as read, for a program to look at (vel_read_screen) or to render
 * (vel_render_screen). row[0] is screen row 1; each row holds `cols` units,
 * padded with spaces, and a NUL after them. `cursor` holds the host's two
 * integers (-1, -1 when it shows none). `id` is the same for the same rows,
 * cursor and shape, and (all but surely) differs otherwise: compare it to
 * tell a change. A program may fill one of its own for vel_render_screen
 * (`id` is not looked at there).
 */
typedef struct VelScreen {
    int rows, cols;
    const velchar_t* const* row;
    VelPosition cursor;
    uint64_t id;
} VelScreen;

typedef struct VelTerminal VelTerminal;

/* ---- Making and closing terminals ---------------------------------------- */

/*
 * Makes a terminal for the request processor at `address`:`port`. Nothing is
 * connected yet: the first command connects, and so does the first command
 * after a broken or closed connection. `address` NULL means this computer's
 * own address (the first IPv4 address of its host name, as the twelve
 * functions use); otherwise a dotted IPv4 address or a host name, whose first
 * IPv4 address is taken at each connect. Only the low 16 bits of `port` are
 * used. Returns NULL only when memory runs out. Free it with vel_close.
 */
VELNORYC_API VelTerminal* vel_open(const char* address, int port);

/* Closes the connection, if any, and frees the terminal. NULL is ignored. */
VELNORYC_API void vel_close(VelTerminal* t);

/* Closes the connection, if any; the terminal stays, and the next command
 * connects afresh. VEL_TRUE, or VEL_BAD_ARGUMENT for NULL. */
VELNORYC_API VelStatus vel_disconnect(VelTerminal* t);

/*
 * A line of UTF-8 that describes the last failure on `t`, naming the address
 * and port tried and the system's reason, e.g. "connect to 127.0.1.1:12081:
 * connection refused", "no reply from 127.0.1.1:12081 within 5000 ms (is
 * another client connected?)" or "\"Main Menu\" did not appear on
 * 127.0.1.1:12081 within 300 ms". Empty after a call that answered VEL_TRUE
 * or VEL_FALSE, unless the call found the connection out of step (bytes
 * came that no request asked for) and connected afresh: then it says so.
 * The terminal owns the text; it stays valid until the next call on `t`.
 * For NULL: why the latest call on this thread without a terminal
 * (vel_trace_to_html, vel_trace_tail) failed; after a call given a null
 * terminal, a fixed text saying there is none.
 */
VELNORYC_API const char* vel_error(const VelTerminal* t);

/*
 * "ADDRESS:PORT" of the last connect tried (a dotted IPv4 address), or ""
 * before the first; owned by the terminal, valid until the next call on `t`.
 * "" for NULL.
 */
VELNORYC_API const char* vel_peer(const VelTerminal* t);

/*
 * Bounds the connect and each reply, in milliseconds; 0 waits as long as it
 * takes. A new terminal waits for ever to connect and VEL_DEFAULT_REPLY_MS
 * for each reply. A reply time-out that fires answers VEL_NO_REPLY and
 * closes the connection. VEL_BAD_ARGUMENT for a negative value.
 */
VELNORYC_API VelStatus vel_set_timeouts(VelTerminal* t, int connect_ms, int reply_ms);

/* ---- The ten commands: one request, one reply ---------------------------- */

/*
 * Reads the host's text for the area (its four numbers go to the host as
 * they are: for the demo host the rectangle row1, col1 to row2, col2),
 * copied by the rule for buffers. Texts of any length are taken whole: what
 * does not fit is read and dropped, never left for the next reply.
 */
VELNORYC_API VelStatus vel_get_area_text(VelTerminal* t, const VelArea* area, velchar_t* out, int capacity,
                                         int* length);

/* vel_get_area_text without a buffer of the caller's: `*text` gets the
 * host's whole text, of any length, NUL-terminated, and `*length` its
 * units; the terminal owns it. One request, never asked again. On failure
 * `*text` is "" and `*length` 0; VEL_NO_MEMORY when the text does not fit
 * in memory. */
VELNORYC_API VelStatus vel_read_area_text(VelTerminal* t, const VelArea* area, const velchar_t** text,
                                          int* length);

/* The cursor as the host's two integers (for the demo host row and column;
 * -1, -1 when the host has none); 0, 0 unless VEL_TRUE. */
VELNORYC_API VelStatus vel_get_cursor(VelTerminal* t, int* row, int* col);

/* Whether the cursor stands where the four integers say (for the demo host:
 * at row, col; `third` and `fourth`, passed as they are, are not looked at). */
VELNORYC_API VelStatus vel_check_cursor(VelTerminal* t, int row, int col, int third, int fourth);

/* Whether the terminal takes input now. */
VELNORYC_API VelStatus vel_can_input(VelTerminal* t);

/* Types `text` at the place the integers select (for the demo host: the
 * field at row, col, or at the cursor for 0, 0; `third` and `fourth` go to
 * the host as they are); `clear_first` non-zero asks
 * the host to blank the field first. */
VELNORYC_API VelStatus vel_input_text(VelTerminal* t, int row, int col, int third, int fourth,
                                      const velchar_t* text, int clear_first);

/* Presses the keys that `keys` names (for the demo host characters and key
 * names such as "[enter]"). */
VELNORYC_API VelStatus vel_press_keys(VelTerminal* t, const velchar_t* keys);

/* Whether `text` is on the screen, by the host's own check (which may wait
 * up to the host's time-out for it: keep the reply time-out longer). */
VELNORYC_API VelStatus vel_check_text(VelTerminal* t, const velchar_t* text);


/* Whether `text` is within the area, by the host's own check. */
VELNORYC_API VelStatus vel_check_area_text(VelTerminal* t, const VelArea* area, const velchar_t* text);

/* Passes `value` to the host's setTimeOut (for the demo host: how long its
 * checks and typing wait, in milliseconds). */
VELNORYC_API VelStatus vel_set_host_timeout(VelTerminal* t, int value);

/* Passes `text` and `value` to the host's resetTerm. */
VELNORYC_API VelStatus vel_reset_term(VelTerminal* t, const velchar_t* text, int value);


/* ---- Helpers: the screen read with getText, searched on this side -------- */

/*
 * The screen's shape, default 24 x 80: the helpers and snapshots read the
 * rectangle (1, 1, rows, cols). A host's text may come with "\n" between the
 * rows or as one run of rows x cols units; both are understood. Rows and
 * columns from 1 to 1000; VEL_BAD_ARGUMENT otherwise, VEL_NO_MEMORY when the
 * buffers for the shape cannot be had (the old shape stays).
 */
VELNORYC_API VelStatus vel_set_screen(VelTerminal* t, int rows, int cols);

/*
 * Every place where `text` starts on one row of the screen, in reading
 * order. Stores the first `capacity` places in `out` (which may be NULL when
 * `capacity` is 0) and their whole number in `*count`. VEL_TRUE when there is
 * at least one, VEL_FALSE when there is none. One getText request. A null or
 * empty text is VEL_BAD_ARGUMENT (a text to look for is never sent, so any
 * length will do).
 */
VELNORYC_API VelStatus vel_find_text(VelTerminal* t, const velchar_t* text, VelPosition* out,
                                     int capacity, int* count);

/*
 * The waits. Each looks at once and then again until what it waits for is
 * there: the first looks come close together (a fraction of a millisecond
 * apart), then further apart up to the poll interval, so that a host that
 * answers at once is seen at once and a slow one costs little. VEL_TRUE when
 * it happened; VEL_TIMED_OUT when `timeout_ms` went by first, with
 * vel_error naming what was awaited, e.g. "\"Main Menu\" did not appear on
 * 127.0.1.1:12081 within 300 ms". The last look falls on the deadline at
 * the latest, so a wait overshoots it by one round trip at most. A
 * timeout_ms of 0 looks once. A failed look ends the wait with its status.
 * `area` (NULL for the whole screen) must lie within the screen's shape; a
 * text counts where it stands within one row of the area.
 */

/* Until `text` is in the area, or with `until_gone` non-zero until it is
 * not. Each look is one getText request of the area. */
VELNORYC_API VelStatus vel_wait_text(VelTerminal* t, const velchar_t* text, const VelArea* area,
                                     int timeout_ms, int until_gone);

/* Until one of `count` (at least 1) texts is in the area; `*which` gets the
 * index of the first of them that is (-1 unless VEL_TRUE). No text may be
 * NULL or empty. One getText request per look. */
VELNORYC_API VelStatus vel_wait_any(VelTerminal* t, const velchar_t* const* texts, int count, const VelArea* area,
                                    int timeout_ms, int* which);

/* Until screen and cursor have stayed the same for `quiet_ms` (0 to 60000):
 * a getText of the screen and a getCursor per look. VEL_TRUE as soon as two
 * looks `quiet_ms` apart and every look between them saw the same. */
VELNORYC_API VelStatus vel_wait_settled(VelTerminal* t, int quiet_ms, int timeout_ms);

/* Until the screen differs from the last screen this terminal read whole
 * (by a text read of the screen's rectangle, vel_find_text, a snapshot,
 * vel_read_screen or a wait's look of the whole screen): the
 * guard after an action, so that a wait never takes the screen from before
 * it. Read the screen, act, then wait. With no screen read yet the first
 * look is the one compared with. One getText request per look. */
VELNORYC_API VelStatus vel_wait_change(VelTerminal* t, int timeout_ms);

/* Until `test` answers non-zero for the area (see VelScreenTest); one
 * getText request per look, and one call of `test`. For patterns and the
 * like: the front ends' regular expressions run through here. */
VELNORYC_API VelStatus vel_wait_until(VelTerminal* t, VelScreenTest test, void* context, const VelArea* area,
                                      int timeout_ms);

/* Asks canInput until the host says yes: VEL_TRUE, or VEL_TIMED_OUT. */
VELNORYC_API VelStatus vel_wait_input(VelTerminal* t, int timeout_ms);

/*
 * Until the host has answered an action: first until it takes input again
 * (a host locks the keyboard while it works; one canInput per look), then
 * until screen and cursor have stayed the same for `quiet_ms` (0 to 60000;
 * VEL_DEFAULT_QUIET_MS is the front ends' choice), as vel_wait_settled.
 * Both within `timeout_ms` from the call: the settling gets what the input
 * left, and one look at the least. VEL_TIMED_OUT names the part that did
 * not come. The wait after each type and press of velterm mcp and the
 * recorder, and the front ends' own for it (Python's wait_for_answer,
 * Java's waitForAnswer).
 */
VELNORYC_API VelStatus vel_wait_answer(VelTerminal* t, int quiet_ms, int timeout_ms);

/* Asks getCursor until the cursor stands at `row`, `col` (one getCursor
 * request per look, so a cursor that moves without a change of the screen,
 * a tab between fields, is seen too): VEL_TRUE, or VEL_TIMED_OUT naming
 * where it was last seen. */
VELNORYC_API VelStatus vel_wait_cursor(VelTerminal* t, int row, int col, int timeout_ms);

/*
 * Waits for a text by the host's own wait: for a host whose checkTextEx
 * waits up to its time-out for the text and answers as soon as it appears
 * (the demo host does), with that time-out set to `host_timeout_ms` (1 to
 * 60000; vel_set_host_timeout sets it, the demo host's default is 2000).
 * vel_wait_text for a text to appear then asks checkTextEx of the area
 * again and again until it answers yes or the wait's time is up, in place
 * of reading the screen: a change is seen the moment the host makes it, at
 * one request per host time-out. The host's check decides what counts
 * (the demo host's: the text within one row of the area, as a look's). A
 * wait's last check is shortened to the time left by a setTimeOut, and
 * the host's time-out set back after it; a check that answers no at once
 * is asked again after the pauses of a look. Such a wait reads no screen
 * (vel_wait_change compares with what was read before it). 0, the
 * default, turns it off; a host that does not wait must not have it.
 */
VELNORYC_API VelStatus vel_set_host_waits(VelTerminal* t, int host_timeout_ms);

/* The longest pause between two looks of a wait, in milliseconds (1 to
 * 60000; 20 by default). */
VELNORYC_API VelStatus vel_set_poll_interval(VelTerminal* t, int ms);

/*
 * Renders the screen and the cursor (a getText and a getCursor request) in
 * `format`, as UTF-8, copied by the rule for buffers. The cursor is marked
 * only when it is on the screen. VEL_BAD_ARGUMENT for an unknown format,
 * VEL_NO_MEMORY when the rendering does not fit in memory.
 */
VELNORYC_API VelStatus vel_get_snapshot(VelTerminal* t, VelFormat format, char* out, int capacity, int* length);

/* vel_get_snapshot without a buffer of the caller's: `*text` gets the whole
 * rendering, NUL-terminated, and `*length` its bytes; the terminal owns it
 * until the next call on `t`. On failure `*text` is "" and `*length` 0. */
VELNORYC_API VelStatus vel_read_snapshot(VelTerminal* t, VelFormat format, const char** text, int* length);

/*
 * The screen and the cursor as a VelScreen (a getText and a getCursor
 * request, as a snapshot reads them), noted as the last screen read whole
 * (see vel_wait_change). The terminal owns the result until the next
 * vel_read_screen or vel_set_screen on `t`, or vel_close; other calls leave
 * it alone. On failure `*screen` is an empty screen (0 x 0, no rows, id 0);
 * VEL_NO_MEMORY when its rows do not fit in memory.
 */
VELNORYC_API VelStatus vel_read_screen(VelTerminal* t, const VelScreen** screen);

/*
 * Renders `screen` (one from vel_read_screen, or the caller's own: rows and
 * cols from 1 to 1000, each row at least `cols` units) in `format`, as
 * vel_get_snapshot renders, without asking the host; not traced. `*text` gets
 * the rendering, NUL-terminated, and `*length` its bytes; the terminal owns
 * it until the next call on `t`. On failure `*text` is "" and `*length` 0.
 */
VELNORYC_API VelStatus vel_render_screen(VelTerminal* t, const VelScreen* screen, VelFormat format, const char** text,
                                         int* length);

/* ---- Screens by name, fields by label ------------------------------------ */

/*
 * Screen models (docs/screens.md): JSON files, one per screen, that name a
 * screen, say how to know it (a text, optionally at a place or in an area)
 * and name its fields, each found by the label it stands after (or at a
 * fixed place), so that a test says "User" instead of 6, 53 and survives a
 * label that moves. The host knows nothing of them: they are read here and
 * every lookup is a getText of the screen, searched on this side.
 */

/* A field as it stands on the screen now. The texts are the terminal's,
 * valid until the next call on it. */
typedef struct VelField {
    const char* name;     /* the model's name of the field, UTF-8 */
    int row, col;         /* where it begins */
    int length;           /* its length in columns */
    int secret;           /* non-zero: what is typed into it is kept out of traces */
    int read_only;        /* non-zero: it is read, never typed into */
    const velchar_t* text; /* its cells now, NUL-terminated, trailing blanks dropped */
    VelStatus status;     /* VEL_TRUE when found (vel_read_fields: else why not) */
} VelField;

/*
 * Loads the screen models in `path`: a folder's *.json files (in the order
 * of their names) or one file. A model of a name already loaded replaces
 * it. VEL_BAD_ARGUMENT, naming the file and what is wrong in it, when a
 * file is not a model; VEL_FILE_ERROR, naming it, when it cannot be read.
 * Either way the models loaded before stay.
 */
VELNORYC_API VelStatus vel_load_screens(VelTerminal* t, const char* path);

/* Adds one model given as its JSON text (UTF-8); as vel_load_screens. */
VELNORYC_API VelStatus vel_add_screen(VelTerminal* t, const char* json);

/*
 * The name of the screen showing: the first loaded model whose every
 * identifying text is where it says. One getText. VEL_TRUE with `*name`
 * the model's name (owned by the terminal until the next call on it), or
 * VEL_FALSE with "" when no model knows the screen.
 */
VELNORYC_API VelStatus vel_screen_name(VelTerminal* t, const char** name);

/* Until the screen named `name` shows (a wait as above, one getText per
 * look). VEL_BAD_ARGUMENT when no model of that name is loaded. */
VELNORYC_API VelStatus vel_wait_screen(VelTerminal* t, const char* name, int timeout_ms);

/*
 * Finds the field `name` of the screen showing (one getText): its label
 * looked for on the screen, then the model's offset from it; or the model's
 * fixed place. VEL_TRUE with `*field` filled; VEL_NO_SUCH_FIELD,
 * VEL_LABEL_NOT_FOUND or VEL_LABEL_AMBIGUOUS with vel_error naming the
 * screen, the field, its label and, for the last, every place it stands.
 */
VELNORYC_API VelStatus vel_find_field(VelTerminal* t, const char* name, VelField* field);

/*
 * Every field of the screen showing, in the model's order, from one
 * getText: `*screen` its name, `*fields` an array of `*count` fields owned
 * by the terminal until the next call, each with its own status (a label
 * not found leaves row and col 0). VEL_FALSE, no fields, when no model
 * knows the screen.
 */
VELNORYC_API VelStatus vel_read_fields(VelTerminal* t, const char** screen, const VelField** fields, int* count);

/* Until the field `name` holds `text` (both with trailing blanks dropped);
 * a field not found yet is looked for again. One getText per look. For a
 * field a model marks secret, the trace shows `text` as its length only and
 * the time-out's vel_error leaves both texts out. */
VELNORYC_API VelStatus vel_wait_field(VelTerminal* t, const char* name, const velchar_t* text, int timeout_ms);

/*
 * Types `count` texts into the fields `names` of the screen showing, each
 * with the field cleared first, in the model's order whatever the order
 * given. All are found first, on one screen: when one cannot be (its status
 * and line as vel_find_field), or is read-only (VEL_READ_ONLY), nothing is
 * typed. A secret field's text shows in the trace as its length only. Then
 * one vel_input_text per field; the first that is not VEL_TRUE ends it with
 * its status (a host's "no": VEL_FALSE, vel_error naming the field).
 */
VELNORYC_API VelStatus vel_fill(VelTerminal* t, const char* const* names, const velchar_t* const* texts, int count);

/* ---- Traces: every call and every screen, for a person to read later ---- */

/*
 * From now on every call on `t` is written to the file at `path` (appended,
 * made if missing) as JSON lines: a start line, one line per call with its
 * arguments, status, duration and vel_error's text, every screen the
 * terminal read that differs from the last one written (after each
 * vel_input_text, vel_press_keys and vel_reset_term the screen is read once
 * more, for the trace), and a closing line when the trace ends. NULL ends
 * the trace; so does vel_close. VEL_FILE_ERROR, with the reason in
 * vel_error, when the file cannot be opened (on POSIX also when its name is
 * a symbolic link, a FIFO, another user's file or one with other links: it
 * is never followed or used), VEL_NO_MEMORY when memory runs out. A write
 * that fails (a full disk) stops the trace: vel_trace_status and the
 * vel_set_trace that ends it then answer VEL_FILE_ERROR with the reason. A trace holds what was typed (see vel_set_trace_mask), so a file it
 * makes is readable by its owner alone (0600 on POSIX) and a folder that
 * VELNORY_TRACE makes too. The format is in docs/trace.md. With the
 * environment variable VELNORY_TRACE=DIR every terminal the process makes
 * (the twelve's own included) traces to DIR/velnory-PID-N.jsonl.
 */
VELNORYC_API VelStatus vel_set_trace(VelTerminal* t, const char* path);

/* VEL_TRUE while `t` traces, VEL_FALSE when it does not; VEL_FILE_ERROR,
 * with the reason in vel_error, when its trace stopped because a write
 * failed, or when VELNORY_TRACE's could not begin (its folder is not this
 * user's alone, its file was refused). */
VELNORYC_API VelStatus vel_trace_status(VelTerminal* t);

/* Writes `text` (UTF-8) into the trace of `t` as a note of its own, for what
 * a front end decided between calls (a policy's refusal, a confirmation);
 * nothing when `t` does not trace. VEL_BAD_ARGUMENT for a null text;
 * VEL_FILE_ERROR, with the reason, when the trace has stopped on a failed
 * write (the note is not written). */
VELNORYC_API VelStatus vel_trace_note(VelTerminal* t, const char* text);

/* While `on` is non-zero, the texts typed on `t` (vel_input_text's text,
 * vel_press_keys' keys) show in its trace as their length only. */
VELNORYC_API VelStatus vel_set_trace_mask(VelTerminal* t, int on);

/*
 * Writes the trace file `trace` as one self-contained HTML page to `html`:
 * the steps listed, the screen at the selected step with the cells that
 * changed marked, arrow keys and clicks to move, the first failed step
 * selected when it opens. VEL_FILE_ERROR when a file cannot be read or
 * written, VEL_BAD_ARGUMENT for a null path or a file that is not a trace,
 * VEL_NO_MEMORY when memory runs out; vel_error(NULL) then says why.
 */
VELNORYC_API VelStatus vel_trace_to_html(const char* trace, const char* html);

/*
 * The trace file `trace` as a live view in text: a line of counts, the
 * latest screen read (framed, as VEL_FORMAT_TEXT) and the last `steps`
 * calls, one a line, copied by the rule for buffers. VEL_TRUE when the
 * trace has ended (its last line is the closing one), VEL_FALSE while it is
 * still being written, the failures as for vel_trace_to_html (also a
 * negative count). Clears vel_error(NULL) first, as vel_trace_to_html does.
 */
VELNORYC_API VelStatus vel_trace_tail(const char* trace, int steps, char* out, int capacity, int* length);

/* The status's name, such as "VEL_TIMED_OUT"; "VEL_UNKNOWN" for others. */
VELNORYC_API const char* vel_status_name(VelStatus status);

/* ---- Old forms, kept for the programs that use them ---------------------- */

/* vel_get_area_text with the area as four numbers, and its buffer filled by
 * a rule of its own: the first min(whole, capacity) units, a NUL only when
 * there is room after them, so a buffer of exactly *length units takes the
 * text whole, without a NUL. */
VELNORYC_API VelStatus vel_get_text(VelTerminal* t, int r1, int c1, int r2, int c2, velchar_t* out, int capacity,
                                    int* length);

/* vel_read_area_text and vel_check_area_text with the area as four numbers. */
VELNORYC_API VelStatus vel_read_text(VelTerminal* t, int r1, int c1, int r2, int c2, const velchar_t** text,
                                     int* length);
VELNORYC_API VelStatus vel_check_text_in(VelTerminal* t, int r1, int c1, int r2, int c2, const velchar_t* text);

/* vel_get_snapshot's old name; the same call. */
VELNORYC_API VelStatus vel_snapshot(VelTerminal* t, VelFormat format, char* out, int capacity, int* length);

#ifdef __cplusplus
}
#endif

#endif /* VELNORY_H */
