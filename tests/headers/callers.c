/*
 * Calls through both public headers as a caller would, in C and (through
 * callers.cpp) in C++. Built, never run: a type or declaration that one
 * standard does not take, or a text argument of the wrong type, fails the
 * build.
 */
#include <velnory.h>
#include <velnoryc.h>

#include <stddef.h>

/* "Sign On": a VELTEXT literal where the language has UTF-16 literals, else
   a filled array, as a C99 caller makes one. */
static const velchar_t* sign_on(velchar_t buffer[8]) {
#if defined(VELTEXT)
    (void)buffer;
    return VELTEXT("Sign On");
#else
    static const char ascii[] = "Sign On";
    size_t i;
    for (i = 0; i < sizeof ascii; i++) buffer[i] = (velchar_t)ascii[i];
    return buffer;
#endif
}

/* A UTF-16 unit is two bytes, wherever velchar_t comes from. */
typedef char velchar_t_holds_one_utf16_unit[sizeof(velchar_t) == 2 ? 1 : -1];

#if defined(VELTEXT) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* VELTEXT's units are velchar_t, not merely of its size. */
_Static_assert(_Generic(VELTEXT("a")[0], velchar_t: 1, default: 0), "VELTEXT makes velchar_t units");
#endif

int velnory_header_callers(int port);

int velnory_header_callers(int port) {
    velchar_t text[81], buffer[8];
    VelPosition places[4];
    VelArea top = {1, 1, 1, 80};
    int length = 0, found = 0, row = 0, col = 0, status;
    char snapshot[64];
    VelTerminal* t;
    const VelScreen* screen = NULL;
    const char* drawn = NULL;
    const velchar_t* read = NULL;

    resetport(port);
    status = GetTeText(1, 1, 1, 80, text, 80) >= 0 && CheckTeText(sign_on(buffer)) &&
             TEInput(6, 53, 0, 0, sign_on(buffer), 1) && KeyInput(sign_on(buffer)) &&
             CheckTeTextEx(1, 1, 1, 80, sign_on(buffer)) && resetTerm(sign_on(buffer), 0) &&
             GetTeCursor() && CheckCursor(1, 1, 0, 0) && IsInput() && SetTimeOut(0) && reset();

    t = vel_open(NULL, port);
    if (vel_get_text(t, 1, 1, 1, 80, text, 81, &length) == VEL_TRUE &&
        vel_find_text(t, sign_on(buffer), places, 4, &found) == VEL_TRUE &&
        vel_wait_text(t, sign_on(buffer), &top, 1000, 0) != VEL_TIMED_OUT &&
        vel_get_cursor(t, &row, &col) == VEL_TRUE &&
        vel_snapshot(t, VEL_FORMAT_JSON, snapshot, (int)sizeof snapshot, &length) == VEL_TRUE)
        status += vel_input_text(t, row, col, 0, 0, sign_on(buffer), 0);
    if (vel_get_area_text(t, &top, text, 81, &length) == VEL_TRUE &&
        vel_read_area_text(t, NULL, &read, &length) == VEL_TRUE && vel_check_area_text(t, &top, read) != VEL_BROKEN &&
        vel_get_snapshot(t, VEL_FORMAT_ANSI, snapshot, (int)sizeof snapshot, &length) == VEL_TRUE)
        status += read[0] == ' ';
    if (vel_read_screen(t, &screen) == VEL_TRUE && screen->id != 0 &&
        vel_render_screen(t, screen, VEL_FORMAT_ANSI, &drawn, &length) == VEL_TRUE &&
        vel_wait_answer(t, VEL_DEFAULT_QUIET_MS, 1000) == VEL_TRUE)
        status += screen->row[0][0] == ' ' && port == VEL_DEFAULT_PORT && length < VEL_MAX_TEXT_UNITS;
    if (status < 0) status = (int)vel_error(t)[0] + (int)vel_status_name(VEL_BROKEN)[0];
    {
        const char* names[1] = {"User"};
        const velchar_t* values[1];
        const char* shown = NULL;
        const VelField* fields = NULL;
        VelField field;
        values[0] = sign_on(buffer);
        if (vel_load_screens(t, "screens") == VEL_TRUE && vel_screen_name(t, &shown) == VEL_TRUE &&
            vel_find_field(t, names[0], &field) == VEL_TRUE && field.text[0] &&
            vel_read_fields(t, &shown, &fields, &found) == VEL_TRUE &&
            vel_wait_screen(t, shown, 1000) == VEL_TRUE && vel_wait_field(t, names[0], values[0], 0) == VEL_TRUE)
            status += vel_fill(t, names, values, 1) == VEL_READ_ONLY;
    }
    vel_close(t);
    return status;
}
