#include "vt_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keys.h"
#include "utf.h"

namespace vt {

namespace {

// How much of a flood one hold of the lock takes in, so that answers to
// clients are never held back for long.
constexpr std::size_t kFeedLimit = 64 * 1024;
// After the program has ended: output still on its way is read until the
// terminal has been quiet this long.
constexpr int kLastOutputQuietMs = 30;
// On a stop: how long a program has to end on SIGHUP before SIGKILL.
constexpr int kHangupGraceMs = 300;

constexpr uint32_t kSecondHalf = 0xFFFFFFFFu;  // libvterm's mark on a wide character's second cell

void appendCodePoint(uint32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(u'\uFFFD');
    }
}

int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

struct VtTerminal::Program {
    PtyProcess pty;
    int wake[2] = {-1, -1};  // a byte on it ends the reader
    std::thread reader;
};

VtTerminal::VtTerminal(const Options& options)
    : options_(options), rows_(options.rows), cols_(options.cols) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtTerminal::onOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        &VtTerminal::onDamage, nullptr, &VtTerminal::onMoveCursor, nullptr, nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, nullptr, &VtTerminal::onOsc, nullptr,
                                                   nullptr};
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // Damage reported once per flush, after each read of the program's output.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen_, 1);
}

std::unique_ptr<VtTerminal> VtTerminal::start(const Options& options, std::string& error) {
    std::unique_ptr<VtTerminal> t(new VtTerminal(options));
    std::lock_guard<std::mutex> life(t->lifeLock_);
    if (!t->startProgram(error)) return nullptr;
    return t;
}

VtTerminal::~VtTerminal() {
    close();
    vterm_free(vt_);
}

void VtTerminal::close() {
    std::lock_guard<std::mutex> life(lifeLock_);
    closed_ = true;
    endProgram();
}

// Under lifeLock_, with no program.
bool VtTerminal::startProgram(std::string& error) {
    auto p = std::make_unique<Program>();
    if (pipe2(p->wake, O_CLOEXEC) < 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (!startOnPty(options_.argv, rows_, cols_, kTerm, p->pty, error)) {
        ::close(p->wake[0]);
        ::close(p->wake[1]);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        running_ = true;
        exitStatus_ = 0;
        lastOutput_ = lastInput_ = Clock::now();
        toProgram_.clear();
        program_ = std::move(p);
        changed();
    }
    program_->reader = std::thread(&VtTerminal::readLoop, this, program_.get());
    return true;
}

// Under lifeLock_.
void VtTerminal::endProgram() {
    if (!program_) return;
    Program* p = program_.get();
    {
        std::unique_lock<std::mutex> hold(lock_);
        // While running_ holds the program is not reaped yet, so its
        // process group cannot be another's.
        if (running_) kill(-p->pty.pid, SIGHUP);
        auto grace = Clock::now() + std::chrono::milliseconds(kHangupGraceMs);
        changedCond_.wait_until(hold, grace, [&] { return !running_; });
        if (running_) kill(-p->pty.pid, SIGKILL);
        changedCond_.wait(hold, [&] { return !running_; });
    }
    char stop = 0;
    if (::write(p->wake[1], &stop, 1) < 0) {}  // the reader has ended already when this fails
    p->reader.join();
    ::close(p->wake[0]);
    ::close(p->wake[1]);
    closePty(p->pty);
    std::lock_guard<std::mutex> hold(lock_);
    program_.reset();
}

void VtTerminal::readLoop(Program* p) {
    pollfd fds[3] = {{p->pty.master, POLLIN, 0}, {p->pty.exited, POLLIN, 0}, {p->wake[0], POLLIN, 0}};
    nfds_t count = 3;
    for (;;) {
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) feed(p);
        if (count == 3 && (fds[1].revents & POLLIN)) {
            ended(p);
            // Only the stop is left to wait for: what stays of its group was hung up.
            fds[1] = fds[2];
            count = 2;
            fds[0].fd = -1;
        }
        if (fds[count - 1].fd == p->wake[0] && fds[count - 1].revents) break;
    }
}

// Reads what the program wrote, up to kFeedLimit, into the screen under one
// hold of the lock; then sends libvterm's answers to its queries.
void VtTerminal::feed(Program* p) {
    char buffer[16 * 1024];
    std::string answers;
    {
        std::unique_lock<std::mutex> hold(lock_);
        // A client waiting for the lock goes first: a mutex is not fair,
        // and a flood's reader would take it again and again.
        turn_.wait(hold, [&] { return waiting_.load() == 0; });
        std::size_t total = 0;
        while (total < kFeedLimit) {
            ssize_t n = read(p->pty.master, buffer, sizeof buffer);
            if (n <= 0) break;
            vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        if (total == 0) return;
        vterm_screen_flush_damage(screen_);
        lastOutput_ = Clock::now();
        answers.swap(toProgram_);
        changed();
    }
    if (!answers.empty()) {
        std::lock_guard<std::mutex> one(writeLock_);
        write(answers, 1000);
    }
}

// The program has ended: read its last output, hang up what it left in its
// process group, then reap it.
void VtTerminal::ended(Program* p) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(p->pty.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    pollfd out = {p->pty.master, POLLIN, 0};
    while (poll(&out, 1, kLastOutputQuietMs) > 0) feed(p);
    kill(-p->pty.pid, SIGHUP);
    int status = 0;
    std::lock_guard<std::mutex> hold(lock_);
    while (waitpid(p->pty.pid, &status, 0) < 0 && errno == EINTR) {}
    running_ = false;
    exitStatus_ = status;
    changed();
}

std::unique_lock<std::mutex> VtTerminal::clientLock() {
    waiting_.fetch_add(1);
    std::unique_lock<std::mutex> hold(lock_);
    if (waiting_.fetch_sub(1) == 1) turn_.notify_all();
    return hold;
}

void VtTerminal::changed() {
    ++version_;
    changedCond_.notify_all();
}

int VtTerminal::onDamage(VTermRect, void* self) {
    static_cast<VtTerminal*>(self)->changed();
    return 1;
}

int VtTerminal::onMoveCursor(VTermPos, VTermPos, int, void* self) {
    static_cast<VtTerminal*>(self)->changed();
    return 1;
}

// The colour queries libvterm leaves unanswered (vim asks them, and waits
// for the answers when it ends): white on black, as a terminal would say.
int VtTerminal::onOsc(const char* command, size_t length, void* self) {
    const std::string_view osc(command, length);
    const char* answer = osc == "10;?" ? "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"
                       : osc == "11;?" ? "\x1b]11;rgb:0000/0000/0000\x1b\\"
                                       : nullptr;
    if (!answer) return 0;
    static_cast<VtTerminal*>(self)->toProgram_.append(answer);
    return 1;
}

void VtTerminal::onOutput(const char* bytes, size_t length, void* self) {
    static_cast<VtTerminal*>(self)->toProgram_.append(bytes, length);
}

bool VtTerminal::clip(int& row1, int& col1, int& row2, int& col2) const {
    row1 = std::max(1, row1);
    col1 = std::max(1, col1);
    row2 = std::min(rows_, row2);
    col2 = std::min(cols_, col2);
    return row1 <= row2 && col1 <= col2;
}

void VtTerminal::appendRow(int row, int col1, int col2, std::u16string& out) {
    VTermScreenCell cell;
    for (int col = col1; col <= col2; ++col) {
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
        if (cell.chars[0] == kSecondHalf) continue;
        if (cell.chars[0] == 0) {
            out.push_back(u' ');
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendCodePoint(cell.chars[i], out);
    }
}

bool VtTerminal::text(int row1, int col1, int row2, int col2, std::u16string& out) {
    out.clear();
    if (!clip(row1, col1, row2, col2)) return false;
    auto hold = clientLock();
    for (int row = row1; row <= row2; ++row) {
        if (row > row1) out.push_back(u'\n');
        appendRow(row, col1, col2, out);
    }
    return true;
}

void VtTerminal::cursor(int& row, int& col) {
    auto hold = clientLock();
    VTermPos at;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
    row = at.row + 1;
    col = at.col + 1;
}

bool VtTerminal::canInput() {
    auto hold = clientLock();
    if (!running_) return false;
    int unread = 0;
    if (ioctl(program_->pty.slave, FIONREAD, &unread) < 0 || unread > 0) return false;
    auto quiet = Clock::now() - std::max(lastOutput_, lastInput_);
    return quiet >= std::chrono::milliseconds(options_.settleMs);
}

bool VtTerminal::inputText(int row, int col, std::u16string_view text, bool clearFirst) {
    for (char16_t u : text)
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) return false;
    std::string bytes = clearFirst ? "\x15" : "";
    bytes += vel::utf::toUtf8(text);
    std::lock_guard<std::mutex> one(writeLock_);
    int timeoutMs;
    {
        auto hold = clientLock();
        if (!running_) return false;
        if (row != 0 || col != 0) {
            VTermPos at;
            vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
            if (at.row + 1 != row || at.col + 1 != col) return false;
        }
        timeoutMs = timeoutMs_;
    }
    return write(bytes, timeoutMs);
}

bool VtTerminal::pressKeys(std::u16string_view keys) {
    std::vector<Key> parsed;
    if (!parseKeys(keys, parsed) || parsed.empty()) return false;
    std::lock_guard<std::mutex> one(writeLock_);
    std::string bytes;
    int timeoutMs;
    {
        auto hold = clientLock();
        if (!running_) return false;
        sendKeys(vt_, parsed);
        bytes.swap(toProgram_);
        timeoutMs = timeoutMs_;
    }
    return write(bytes, timeoutMs);
}

// Under writeLock_. All of `bytes` to the program within the time-out (at
// least a second: a program busy for a moment still gets its keys); false
// when it did not take them all.
bool VtTerminal::write(const std::string& bytes, int timeoutMs) {
    int master;
    {
        auto hold = clientLock();
        if (!program_) return false;
        master = program_->pty.master;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1000));
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::write(master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd out = {master, POLLOUT, 0};
        int left = msLeft(deadline);
        if (left == 0 || poll(&out, 1, left) <= 0) return false;
    }
    auto hold = clientLock();
    lastInput_ = Clock::now();
    return true;
}

bool VtTerminal::rowContains(int row, int col1, int col2, std::u16string_view text) {
    std::u16string line;
    appendRow(row, col1, col2, line);
    return line.find(text) != std::u16string::npos;
}

bool VtTerminal::checkText(int row1, int col1, int row2, int col2, std::u16string_view text) {
    if (text.empty() || !clip(row1, col1, row2, col2)) return false;
    auto hold = clientLock();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
        for (int row = row1; row <= row2; ++row)
            if (rowContains(row, col1, col2, text)) return true;
        if (!running_) return false;
        uint64_t seen = version_;
        if (!changedCond_.wait_until(hold, deadline, [&] { return version_ != seen; })) return false;
    }
}

bool VtTerminal::setTimeOut(int ms) {
    if (ms < 0 || ms > kMaxTimeoutMs) return false;
    auto hold = clientLock();
    timeoutMs_ = ms;
    return true;
}

bool VtTerminal::reset(std::string& error) {
    bool restart;
    {
        auto hold = clientLock();
        vterm_screen_reset(screen_, 1);
        changed();
        restart = !running_;
        if (!restart) {
            // A full-screen program draws itself again on a change of size.
            pid_t group = 0;
            if (ioctl(program_->pty.master, TIOCGPGRP, &group) == 0 && group > 0) kill(-group, SIGWINCH);
        }
    }
    if (!restart) return true;
    std::lock_guard<std::mutex> life(lifeLock_);
    if (closed_) {
        error = "the host is stopping";
        return false;
    }
    endProgram();
    return startProgram(error);
}

uint64_t VtTerminal::awaitChange(uint64_t version, int timeoutMs) {
    auto hold = clientLock();
    changedCond_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return version_ != version; });
    return version_;
}

bool VtTerminal::running() {
    auto hold = clientLock();
    return running_;
}

int VtTerminal::exitStatus() {
    auto hold = clientLock();
    return exitStatus_;
}

int VtTerminal::pid() {
    auto hold = clientLock();
    return running_ ? program_->pty.pid : -1;
}

}  // namespace vt
