// A host that records its calls, for the tests of the server without a JVM.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "support.h"

namespace vel::test {

inline std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A host that records each call as text and answers from its script.
class FakeHost final : public server::Host {
public:
    struct Script {
        std::optional<std::u16string> text;          // getText; nullopt is null
        std::optional<std::vector<std::int32_t>> cursor;  // getCursor; nullopt is null
        bool result = true;                          // every boolean method
    };

    FakeHost() = default;
    explicit FakeHost(Script script, int* destroyed = nullptr)
        : script_(std::move(script)), destroyed_(destroyed) {}
    // The counter belongs to the caller and must outlive the host; null means no counting.
    ~FakeHost() override {
        if (destroyed_) ++*destroyed_;
    }

    // Returns a copy made under the lock, so a test can read it while another thread is still
    // recording.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::u16string> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

    void getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                 server::TextSink& sink) override {
        record("getText(" + ints({a1, a2, a3, a4}) + ")");
        // A null script leaves the sink uncalled, while an empty string still calls it with size
        // 0.
        if (script_.text) sink.text(script_.text->data(), script_.text->size());
    }
    bool getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) override {
        record("getCursor(" + ints({a1, a2}) + ")");
        // The call is already recorded when this fails, and position stays untouched.
        // script_.result plays no part here.
        if (!script_.cursor || script_.cursor->size() != 2) return false;
        position[0] = (*script_.cursor)[0];
        position[1] = (*script_.cursor)[1];
        return true;
    }
    bool checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) override {
        return answer("checkCursor(" + ints({a1, a2, a3, a4}) + ")");
    }
    bool canInput() override { return answer("canInput()"); }
    bool inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                   std::u16string_view text, bool flag) override {
        return answer("inputText(" + ints({a1, a2, a3, a4}) + ",\"" + narrow(text) + "\"," +
                          (flag ? "true" : "false") + ")",
                      text);
    }
    bool pressKeys(std::u16string_view keys) override {
        return answer("pressKeys(\"" + narrow(keys) + "\")", keys);
    }
    bool checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                     std::u16string_view text) override {
        return answer("checkTextEx(" + ints({a1, a2, a3, a4}) + ",\"" + narrow(text) + "\")", text);
    }
    bool checkText(std::u16string_view text) override {
        return answer("checkText(\"" + narrow(text) + "\")", text);
    }
    bool setTimeOut(std::int32_t value) override {
        return answer("setTimeOut(" + std::to_string(value) + ")");
    }
    bool resetTerm(std::u16string_view text, std::int32_t value) override {
        return answer("resetTerm(\"" + narrow(text) + "\"," + std::to_string(value) + ")", text);
    }

private:
    static std::string ints(std::initializer_list<std::int32_t> values) {
        std::string s;
        // The comma goes before every value but the first: {1, 2} gives "1", then "1,2".
        for (std::int32_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
        return s;
    }
    void record(const std::string& call, std::u16string_view text = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // Pushed for every call, empty when it has no text, so texts_[i] belongs to calls_[i]. The
        // view is copied because the log outlives the call.
        texts_.emplace_back(text);
    }
    bool answer(const std::string& call, std::u16string_view text = {}) {
        record(call, text);
        return script_.result;
    }

    // Read without the lock, which holds only while nothing changes it after construction.
    Script script_;
    int* destroyed_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::u16string> texts_;
};

}  // namespace vel::test
