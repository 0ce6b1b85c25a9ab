/*
 * Appends time-stamped lines to one file that stays open, and locked against other processes,
 * between writes. Each write builds its line in a fixed wide buffer, has Conversion turn it into
 * bytes and hands these to stdio in one piece. Conversion has a Windows and a POSIX form, both
 * holding a locale object of their own. One mutex guards the file and the conversion, so threads
 * may open, write, switch the code page and close in any order; a write without an open file does
 * nothing.
 */
#include "log.h"

#include <string>

#include "private_file.h"

#include <cstdlib>
#include <ctime>
#include <cwchar>

#ifdef _WIN32
#include <locale.h>
#include <share.h>
#include <stdlib.h>
#else
#include <clocale>
#include <locale.h>
#include <sys/file.h>
#endif

namespace vel::log {

#ifdef _WIN32
// Text mode turns "\n" into CR LF.
static constexpr char kLineEnd[] = "\n";

// Owns one locale handle, which starts as "C" and is freed with the object.
struct LogFile::Conversion {
    _locale_t locale = _create_locale(LC_CTYPE, "C");
    ~Conversion() {
        if (locale) _free_locale(locale);
    }
    void select(const char* name) {
        // The old locale is freed only once the new one exists, so a name the system lacks leaves
        // the conversion as it was.
        if (_locale_t chosen = _create_locale(LC_CTYPE, name)) {
            if (locale) _free_locale(locale);
            locale = chosen;
        }
    }
    long toBytes(char* out, std::size_t size, const wchar_t* line) const {
        const std::size_t n = _wcstombs_l(out, line, size, locale);
        return n == static_cast<std::size_t>(-1) ? -1 : static_cast<long>(n);
    }
};
#else
// The file is opened in binary mode, so the CR LF is written as it stands.
static constexpr char kLineEnd[] = "\r\n";

// As on Windows, but select takes a null-ended list, because the same character set goes by
// several locale names.
struct LogFile::Conversion {
    locale_t locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    ~Conversion() {
        if (locale) freelocale(locale);
    }
    void select(const char* const* names) {
        // The first name the system knows wins; when none is known, the current locale stays.
        for (; *names; ++names) {
            if (locale_t chosen = newlocale(LC_CTYPE_MASK, *names, static_cast<locale_t>(0))) {
                if (locale) freelocale(locale);
                locale = chosen;
                return;
            }
        }
    }
    long toBytes(char* out, std::size_t size, const wchar_t* line) const {
        if (!locale) return -1;
        // The conversion is switched for this thread alone and only for this
        // call, so the process's locale never changes.
        const locale_t previous = uselocale(locale);
        // wcstombs follows the calling thread's locale, hence the switch around it.
        const std::size_t n = std::wcstombs(out, line, size);
        uselocale(previous);
        return n == static_cast<std::size_t>(-1) ? -1 : static_cast<long>(n);
    }
};
#endif

namespace {

// Writes `value` at `at`, padded on the left to `width`, and returns the place after it, without a
// NUL. Digits come out lowest first and are copied backwards: 7 with width 2 and pad 0 gives 07. A
// negative value is written as 0; a number wider than `width` is not cut.
wchar_t* putNumber(wchar_t* at, int value, int width, wchar_t pad) {
    wchar_t digits[12];
    int n = 0;
    unsigned u = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + u % 10);
        u /= 10;
    } while (u != 0 && n < 11);
    for (int i = n; i < width; ++i) *at++ = pad;
    while (n > 0) *at++ = digits[--n];
    return at;
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
}

}  // namespace

LogFile::LogFile() : conversion_(new Conversion) {}

LogFile::~LogFile() {
    close();
    // Conversion is complete only in this file, so it is deleted here and not in the header.
    delete conversion_;
}

bool LogFile::open(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An open log stays with its file, whatever `name` is now.
    if (file_) return true;
#ifdef _WIN32
    file_ = _fsopen(name, "a+", _SH_DENYRW);
#else
    // The log is its user's alone: a link or a FIFO planted at its name in a
    // shared folder is refused, never followed or waited on.
    std::string why;
    std::FILE* f = files::openPrivate(name, files::Mode::ReadAppend, why);
    // LOCK_NB makes a held lock fail at once instead of stalling the caller. The lock goes when
    // the file is closed.
    if (f && ::flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        std::fclose(f);  // another process holds it: run without a log
        f = nullptr;
    }
    file_ = f;
#endif
    return file_ != nullptr;
}

void LogFile::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void LogFile::selectChineseCodePage() {
    std::lock_guard<std::mutex> lock(mutex_);
#ifdef _WIN32
    conversion_->select("Chinese-simplified");
#else
    static const char* const names[] = {"zh_CN.GBK", "zh_CN.gbk", "zh_CN.GB18030", nullptr};
    conversion_->select(names);
#endif
}

void LogFile::write(Level level, const char* message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;

    const std::tm t = localNow();
    wchar_t line[256];
    wchar_t* at = line;
    at = putNumber(at, t.tm_year + 1900, 4, L' ');
    *at++ = L'-';
    at = putNumber(at, t.tm_mon + 1, 2, L'0');
    *at++ = L'-';
    at = putNumber(at, t.tm_mday, 2, L'0');
    *at++ = L' ';
    at = putNumber(at, t.tm_hour, 2, L'0');
    *at++ = L':';
    at = putNumber(at, t.tm_min, 2, L'0');
    *at++ = L':';
    at = putNumber(at, t.tm_sec, 2, L'0');
    *at++ = L' ';
    for (const wchar_t* word = level == Level::Info ? L"INFO " : L"ERROR"; *word;) *at++ = *word++;
    *at++ = L' ';
    // The last element is kept for the NUL. Date, time and level take 26 characters with a
    // four-digit year, so at most 229 of the message fit and the rest is cut.
    const wchar_t* end = line + (sizeof line / sizeof line[0]) - 1;
    // Through unsigned char, a byte above 127 stays a value from 128 to 255 where char is signed,
    // instead of turning negative.
    for (const char* m = message; *m && at < end; ++m) *at++ = static_cast<unsigned char>(*m);
    *at = L'\0';

    // Room for four bytes per wide character plus the line end, which toBytes is told to leave
    // free.
    char bytes[sizeof line / sizeof line[0] * 4 + sizeof kLineEnd];
    const long n = conversion_->toBytes(bytes, sizeof bytes - sizeof kLineEnd, line);
    // A character the locale cannot express fails the whole conversion, and the line is dropped.
    if (n < 0) return;
    std::size_t size = static_cast<std::size_t>(n);
    for (const char* e = kLineEnd; *e;) bytes[size++] = *e++;
    std::fwrite(bytes, 1, size, file_);  // one write per line
    std::fflush(file_);
}

}  // namespace vel::log
