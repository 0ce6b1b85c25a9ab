// The host object as the command handlers see it: its ten methods in plain
// C++ types. The JNI adapter (jni_host.h) implements it on a bound
// qorin.outsideinterface.TermInfoImp; tests implement it with a fake.
//
// Every method is one call of the host method of the same name. A method the
// host lacks, or a call that failed, answers as a failed call: false, no
// text, no cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vel::server {

// Receives the host's text while the host still holds its characters, so
// that they can be sent without a copy. Called at most once per getText.
class TextSink {
public:
    virtual void text(const char16_t* units, std::size_t count) = 0;

protected:
    ~TextSink() = default;
};

class Host {
public:
    virtual ~Host() = default;

    // Hands the returned string to `sink`; does not call it for null.
    virtual void getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                         TextSink& sink) = 0;
    // True, with the position in `position`, when the host returned an int
    // array of exactly two elements.
    virtual bool getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) = 0;
    virtual bool checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) = 0;
    virtual bool canInput() = 0;
    virtual bool inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                           std::u16string_view text, bool flag) = 0;
    virtual bool pressKeys(std::u16string_view keys) = 0;
    virtual bool checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                             std::u16string_view text) = 0;
    virtual bool checkText(std::u16string_view text) = 0;
    virtual bool setTimeOut(std::int32_t value) = 0;
    virtual bool resetTerm(std::u16string_view text, std::int32_t value) = 0;
};

}  // namespace vel::server
