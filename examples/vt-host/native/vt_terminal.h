// A program on a pseudo-terminal with libvterm's screen of it: the ten host
// operations of the vt host. Rows and columns count from 1.
//
// A reader thread feeds the program's output to libvterm; every operation
// and the reader hold one lock, so a screen is never read half-updated by
// what one read brought. Damage and cursor moves count up the version and
// wake the waits (checkText, awaitChange) at once: nothing polls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vterm.h>

#include "pty_process.h"

namespace vt {

class VtTerminal {
public:
    static constexpr int kMaxTimeoutMs = 60'000;
    static constexpr int kDefaultTimeoutMs = 2'000;
    static constexpr int kDefaultSettleMs = 50;
    static constexpr const char* kTerm = "xterm-256color";

    struct Options {
        std::vector<std::string> argv;  // the program and its arguments
        int rows = 24, cols = 80;
        int settleMs = kDefaultSettleMs;  // the quiet canInput asks for
    };

    // The terminal with the program started on it; null, with the reason
    // in `error`, when the program cannot be started.
    static std::unique_ptr<VtTerminal> start(const Options& options, std::string& error);

    // Ends the program and everything in its process group (SIGHUP, then
    // SIGKILL after 0.3 s) and the reader.
    ~VtTerminal();
    // The same, for good, while other threads may still call in: the
    // object stays, and every operation on it answers as for an ended program.
    void close();
    VtTerminal(const VtTerminal&) = delete;
    VtTerminal& operator=(const VtTerminal&) = delete;

    // The rectangle from (row1, col1) to (row2, col2), corners included,
    // rows joined with '\n'; corners off the screen move onto its edge.
    // False when nothing is left. A wide character's second cell gives no
    // unit; an empty cell gives a space; combining characters follow theirs.
    bool text(int row1, int col1, int row2, int col2, std::u16string& out);
    void cursor(int& row, int& col);

    // The program runs, has read every byte typed to it, and neither it
    // nor our typing has moved the screen for the settle time.
    bool canInput();

    // Types `text` when the cursor is at (row, col), or wherever it is for
    // (0, 0); with clearFirst ctrl-u first. False, nothing sent, otherwise,
    // or when the text holds a control character or the program has ended.
    bool inputText(int row, int col, std::u16string_view text, bool clearFirst);

    // See keys.h; false, nothing sent, for an unknown key or an ended program.
    bool pressKeys(std::u16string_view keys);

    // Whether `text` is on one row of the rectangle, waiting up to the
    // time-out for it; an ended program's screen is not waited on.
    bool checkText(int row1, int col1, int row2, int col2, std::u16string_view text);

    bool setTimeOut(int ms);

    // A hard reset of the emulator; a running program is asked to redraw
    // (SIGWINCH), an ended one is started again. False, with the reason,
    // when it cannot be.
    bool reset(std::string& error);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The version now, or after a change to `version`, at most timeoutMs.
    uint64_t awaitChange(uint64_t version, int timeoutMs);
    bool running();
    // The program's wait status once it has ended (see waitpid).
    int exitStatus();
    // The program's process (and group, and session); -1 once it has ended.
    int pid();

private:
    using Clock = std::chrono::steady_clock;
    struct Program;

    explicit VtTerminal(const Options& options);
    bool startProgram(std::string& error);
    void endProgram();
    void readLoop(Program* p);
    void feed(Program* p);
    void ended(Program* p);
    bool rowContains(int row, int col1, int col2, std::u16string_view text);
    void appendRow(int row, int col1, int col2, std::u16string& out);
    bool clip(int& row1, int& col1, int& row2, int& col2) const;
    bool write(const std::string& bytes, int timeoutMs);
    void changed();  // under the lock
    std::unique_lock<std::mutex> clientLock();  // the lock, for an operation of a client

    static int onDamage(VTermRect rect, void* self);
    static int onMoveCursor(VTermPos pos, VTermPos old, int visible, void* self);
    static void onOutput(const char* bytes, size_t length, void* self);
    static int onOsc(const char* command, size_t length, void* self);

    const Options options_;
    const int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;

    std::mutex lock_;
    std::condition_variable changedCond_;
    std::atomic<int> waiting_{0};  // clients waiting for lock_, which the reader lets in first
    std::condition_variable turn_;
    uint64_t version_ = 0;
    int timeoutMs_ = kDefaultTimeoutMs;
    Clock::time_point lastOutput_, lastInput_;
    std::string toProgram_;  // libvterm's output: keys, and its answers to the program's queries
    std::unique_ptr<Program> program_;
    bool running_ = false;
    int exitStatus_ = 0;

    std::mutex writeLock_;  // one writer at a time, taken before lock_
    std::mutex lifeLock_;   // a start or end of the program at a time, taken before both
    bool closed_ = false;   // under lifeLock_
};

}  // namespace vt
