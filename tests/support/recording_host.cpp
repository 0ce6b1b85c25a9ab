/*
 * A host that carries nothing out and keeps a log instead. Each operation packs its arguments into
 * a HostCall and hands it to record(), which logs it, notes texts that break the rules and asks
 * the test's hooks for the answer. describe() turns a call into one line of text. The log and the
 * violations share one mutex, so a test can read them while another thread makes calls; the hooks
 * and the canned text are used without it.
 */
#include "recording_host.h"

#include <cstdio>

namespace vel::test {
namespace {

// Indexed by the numeric value of the command, so the order must match CommandCode.
const char* const kNames[kCommandCount] = {"getText",   "getCursor",   "checkCursor", "canInput",
                                           "inputText", "pressKeys",   "checkTextEx", "checkText",
                                           "setTimeOut", "resetTerm"};

bool takesText(CommandCode c) {
    return c == CommandCode::inputText || c == CommandCode::pressKeys ||
           c == CommandCode::checkTextEx || c == CommandCode::checkText ||
           c == CommandCode::resetTerm;
}

// How many of the call's integers describe() prints; they are taken from the front of `ints`.
int intCount(CommandCode c) {
    switch (c) {
        case CommandCode::getText:
        case CommandCode::checkCursor:
        case CommandCode::inputText:
        case CommandCode::checkTextEx: return 4;
        case CommandCode::getCursor: return 2;
        case CommandCode::setTimeOut:
        case CommandCode::resetTerm: return 1;
        default: return 0;
    }
}

}  // namespace

// An inputText with 1, 2, 3, 4, the text "a" and a true flag becomes: inputText 1 2 3 4 'a' true.
// A command without arguments is just its name.
std::string describe(const HostCall& call) {
    std::string s = kNames[static_cast<int>(call.command)];
    for (int i = 0; i < intCount(call.command); ++i) s += " " + std::to_string(call.ints[i]);
    if (takesText(call.command)) {
        s += " '";
        for (char16_t u : call.text) {
            if (u >= 0x20 && u < 0x7F) {
                s += static_cast<char>(u);
            } else {
                char hex[12];
                std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(u));
                s += hex;
            }
        }
        s += "'";
    }
    if (call.command == CommandCode::inputText) s += call.flag ? " true" : " false";
    return s;
}

std::vector<HostCall> RecordingHost::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::size_t RecordingHost::callCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

std::vector<std::string> RecordingHost::violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

void RecordingHost::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    violations_.clear();
}

// A call that breaks a rule is still logged and answered, and one call can add two violations.
// Without an `answer` hook the result is true.
bool RecordingHost::record(HostCall call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (call.text.size() > server::kMaxRequestUnits)
            violations_.push_back(describe(call) + ": text of " + std::to_string(call.text.size()) +
                                  " units");
        if (call.text.find(u'\0') != std::u16string::npos)
            violations_.push_back(describe(call) + ": U+0000 inside the text");
        calls_.push_back(call);
    }
    // Called after the lock is released, so a hook may itself use calls() or clear(); the mutex is
    // not recursive. The call is already in the log by then.
    if (onCall) onCall(call);
    return answer ? answer(call) : true;
}

void RecordingHost::getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                            server::TextSink& sink) {
    // The answer is ignored, because getText has no result to refuse with; the hooks still run.
    record(HostCall(CommandCode::getText, a1, a2, a3, a4));
    // With `nullText` the sink is not called at all, which differs from an empty text, where it is
    // called with length 0.
    if (!nullText) sink.text(text.data(), text.size());
}

bool RecordingHost::getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) {
    // A refusal leaves `position` untouched.
    if (!record(HostCall(CommandCode::getCursor, a1, a2))) return false;
    position[0] = 3;
    position[1] = 7;
    return true;
}

bool RecordingHost::checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) {
    return record(HostCall(CommandCode::checkCursor, a1, a2, a3, a4));
}

bool RecordingHost::canInput() { return record(HostCall(CommandCode::canInput)); }

bool RecordingHost::inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                              std::u16string_view t, bool flag) {
    return record(HostCall(CommandCode::inputText, a1, a2, a3, a4, t, flag));
}

bool RecordingHost::pressKeys(std::u16string_view keys) {
    return record(HostCall(CommandCode::pressKeys, 0, 0, 0, 0, keys));
}

bool RecordingHost::checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                                std::u16string_view t) {
    return record(HostCall(CommandCode::checkTextEx, a1, a2, a3, a4, t));
}

bool RecordingHost::checkText(std::u16string_view t) {
    return record(HostCall(CommandCode::checkText, 0, 0, 0, 0, t));
}

bool RecordingHost::setTimeOut(std::int32_t value) {
    return record(HostCall(CommandCode::setTimeOut, value));
}

bool RecordingHost::resetTerm(std::u16string_view t, std::int32_t value) {
    // The value goes into the first integer slot, where describe() looks for it, although it is
    // the second parameter here.
    return record(HostCall(CommandCode::resetTerm, value, 0, 0, 0, t));
}

}  // namespace vel::test
