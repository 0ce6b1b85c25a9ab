/*
 * velnoryc: drive a terminal session that lives in a Java host application
 * from a native program.
 *
 * The host runs the velnorys request processor; this library connects to it
 * on this computer (the first IPv4 address of the computer's own host name,
 * port 12081 unless resetport says otherwise) at the first call that needs
 * it, and keeps that one connection for the whole process. Each call is one
 * request and one reply and blocks until the reply has come.
 *
 * Threads: the library takes no lock. Make one call at a time in the whole
 * process (the Java class qorin.outsideinterface.VelTerm shares the same
 * connection and counts too).
 *
 * Texts are NUL-terminated strings of 16-bit UTF-16 code units; only the
 * units before the first NUL are sent, and a null pointer sends the empty
 * text. What the integer arguments select on the screen is the host's
 * business: they are passed through unchanged.
 *
 * Results: the functions that ask the host a yes/no question return the
 * host's answer, 1 or 0, and 0 when there is no connection. A connection
 * that breaks during a call makes the call answer as if the reply had been
 * all zeros; the library then drops it, and the next call connects afresh.
 *
 * Languages: this header (and velnory.h) needs C99 or C++11, or later.
 * VELTEXT needs UTF-16 string literals, which came with C11 and C++11; a C99
 * caller outside Windows fills velchar_t arrays instead. The libraries
 * themselves are built as C++20.
 */
#ifndef VELNORYC_H
#define VELNORYC_H

/*
 * A UTF-16 code unit, and VELTEXT("...") a string literal of them. In C it
 * is uint_least16_t, the type that C11 gives char16_t and the units of a u""
 * literal, so it needs neither <uchar.h> nor C11.
 */
#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t velchar_t;
#define VELTEXT(s) L##s
#elif defined(__cplusplus)
typedef char16_t velchar_t;
#define VELTEXT(s) u##s
#else
#include <stdint.h>
typedef uint_least16_t velchar_t;
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELTEXT(s) u##s
#endif
#endif

#if defined(_WIN32)
#if defined(VELNORYC_BUILD)
#define VELNORYC_API __declspec(dllexport)
#else
#define VELNORYC_API __declspec(dllimport)
#endif
#else
#define VELNORYC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads the host's text for the four integers (for example a rectangle).
 * Copies at most `capacity` units into `destination`, with no NUL after
 * them; an inner NUL is copied with NULs after it up to that count; an empty
 * text writes one NUL. Returns the number of units copied, or, with a null
 * destination or a capacity of 0 or less, the text's whole length without
 * writing anything. -1 when there is no connection (destination untouched).
 * Texts longer than 4096 units are cut to their first 4096.
 */
VELNORYC_API int GetTeText(int a1, int a2, int a3, int a4, velchar_t* destination, int capacity);

/* The cursor as first * 100 + second (row 3, column 7 gives 307); -101 when
 * the host has no position; 0 when there is no connection. */
VELNORYC_API int GetTeCursor(void);

/* Whether the cursor stands where the four integers say. */
VELNORYC_API int CheckCursor(int a1, int a2, int a3, int a4);

/* Whether the terminal takes input now. */
VELNORYC_API int IsInput(void);

/* Types `text` at the place the four integers select; `flag` (0 or 1) is
 * passed to the host's inputText. */
VELNORYC_API int TEInput(int a1, int a2, int a3, int a4, const velchar_t* text, int flag);

/* Presses the keys that `keys` names. An empty text is refused: 0. */
VELNORYC_API int KeyInput(const velchar_t* keys);

/* Whether `text` appears where the four integers select. An empty text: 0. */
VELNORYC_API int CheckTeTextEx(int a1, int a2, int a3, int a4, const velchar_t* text);

/* Whether `text` appears on the screen. An empty text: 0. */
VELNORYC_API int CheckTeText(const velchar_t* text);

/* Passes `value` to the host's setTimeOut. */
VELNORYC_API int SetTimeOut(int value);

/* Closes the connection, if any; the next call connects again. Returns 1. */
VELNORYC_API int reset(void);

/* Sets the port for the next connect and closes the connection. A negative
 * port becomes 8007 at the next connect. Only the low 16 bits are used.
 * Returns 1. */
VELNORYC_API int resetport(int port);

/* Passes `text` and `value` to the host's resetTerm. */
VELNORYC_API int resetTerm(const velchar_t* text, int value);

#ifdef __cplusplus
}
#endif

#endif /* VELNORYC_H */
