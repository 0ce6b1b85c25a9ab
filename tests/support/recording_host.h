// A Host for tests without a JVM: it records every call, answers from a
// script, and checks what the server hands it against what it promises: a
// request text reaches the host with at most 1023 code units and no U+0000.
// Safe to read from a test thread while a processor thread calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "handlers.h"
#include "host.h"

namespace vel::test {

struct HostCall {
    explicit HostCall(CommandCode c, std::int32_t a1 = 0, std::int32_t a2 = 0, std::int32_t a3 = 0,
                      std::int32_t a4 = 0, std::u16string_view t = {}, bool f = false)
        : command(c), ints{a1, a2, a3, a4}, text(t), flag(f) {}

    CommandCode command;
    std::int32_t ints[4];  // in the order the method takes them; unused ones 0
    std::u16string text;
    bool flag;

    bool operator==(const HostCall&) const = default;
};

// "setTimeOut 30", "pressKeys 'ab'": for failure messages and logs.
std::string describe(const HostCall& call);

class RecordingHost final : public server::Host {
public:
    // The boolean methods' answer; true unless set.
    std::function<bool(const HostCall&)> answer;
    // What getText returns; `nullText` makes it return null instead.
    std::u16string text = u"hello";
    bool nullText = false;
    // Called with each call after it was recorded and before it answers
    // (on the processor's thread).
    std::function<void(const HostCall&)> onCall;

    std::vector<HostCall> calls() const;
    std::size_t callCount() const;
    // Broken promises, one message each; empty when all were kept.
    std::vector<std::string> violations() const;
    void clear();

    void getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                 server::TextSink& sink) override;
    bool getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) override;
    bool checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) override;
    bool canInput() override;
    bool inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                   std::u16string_view text, bool flag) override;
    bool pressKeys(std::u16string_view keys) override;
    bool checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                     std::u16string_view text) override;
    bool checkText(std::u16string_view text) override;
    bool setTimeOut(std::int32_t value) override;
    bool resetTerm(std::u16string_view text, std::int32_t value) override;

private:
    bool record(HostCall call);

    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    std::vector<std::string> violations_;
};

}  // namespace vel::test
