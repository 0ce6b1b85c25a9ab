#include "handlers.h"

#include <cstring>

#include "server_log.h"

namespace vel::server {
namespace {

using wire::FourInts;
using wire::getInt;
using wire::kMaxTextUnits;

// A request text as received: at most kMaxTextUnits units and the
// terminator behind them, on the handler's stack. Longer ones are consumed
// whole and refused with the result byte 0.
struct RequestText {
    char16_t units[kMaxTextUnits + 1];
    std::int32_t byteCount;  // N as sent
    std::size_t length;      // units before the first U+0000
    bool tooLong;            // N above 2047: consumed, not usable

    std::u16string_view view() const { return {units, length}; }
};

// Receives N and, for N > 0, its N bytes. An odd N's last byte is dropped;
// the text ends at its first U+0000.
bool receiveText(Channel& channel, RequestText& text) {
    const std::uint8_t* field = channel.take(4);
    if (!field) return false;
    text.byteCount = getInt(field);
    text.units[0] = u'\0';
    text.length = 0;
    text.tooLong = text.byteCount > static_cast<std::int32_t>(kMaxTextUnits * 2 + 1);
    if (text.byteCount <= 0) return true;
    const auto size = static_cast<std::size_t>(text.byteCount);
    if (text.tooLong) return channel.skip(size);
    const std::uint8_t* bytes = channel.take(size);
    if (!bytes) return false;
    std::memcpy(text.units, bytes, size);
    text.units[size / 2] = u'\0';
    text.length = wire::unitsBeforeNul(text.units, size / 2);
    return true;
}

// Four request integers, received as one 16-byte run.
bool receiveFourInts(Channel& channel, FourInts& v) {
    const std::uint8_t* b = channel.take(16);
    if (!b) return false;
    v = {getInt(b), getInt(b + 4), getInt(b + 8), getInt(b + 12)};
    return true;
}

void sendResult(Channel& channel, bool result) {
    const std::uint8_t byte = result ? 1 : 0;
    channel.send(&byte, 1);
}

// Sends the host's string as a text, straight from its characters: the
// length and the units leave in one gather send.
class TextReply final : public TextSink {
public:
    explicit TextReply(Channel& channel) : channel_(channel) {}

    void text(const char16_t* units, std::size_t count) override {
        constexpr std::size_t kMaxUnits = INT32_MAX / 2;
        std::size_t length = wire::unitsBeforeNul(units, count < kMaxUnits ? count : kMaxUnits);
        wire::Message header;
        header.putTextLength(length);
        const net::Chunk chunks[] = {{header.data(), header.size()}, {units, length * 2}};
        channel_.send(chunks, 2);
        sent_ = true;
    }

    void finish() {
        if (sent_) return;
        const std::uint8_t empty[4] = {0, 0, 0, 0};  // null: the empty text
        channel_.send(empty, sizeof empty);
    }

private:
    Channel& channel_;
    bool sent_ = false;
};

bool getText(Channel& channel, Host& host) {
    FourInts v;
    if (!receiveFourInts(channel, v)) return false;
    TextReply reply(channel);
    host.getText(v.a1, v.a2, v.a3, v.a4, reply);
    reply.finish();
    return true;
}

bool getCursor(Channel& channel, Host& host) {
    std::int32_t position[2] = {-1, -1};
    if (!host.getCursor(kCursorArgument1, kCursorArgument2, position)) position[0] = position[1] = -1;
    wire::Message reply;
    reply.putInt(position[0]).putInt(position[1]);
    channel.send(reply.data(), reply.size());
    return true;
}

bool checkCursor(Channel& channel, Host& host) {
    FourInts v;
    if (!receiveFourInts(channel, v)) return false;
    sendResult(channel, host.checkCursor(v.a1, v.a2, v.a3, v.a4));
    return true;
}

bool canInput(Channel& channel, Host& host) {
    sendResult(channel, host.canInput());
    return true;
}

bool inputText(Channel& channel, Host& host) {
    FourInts v;
    if (!receiveFourInts(channel, v)) return false;
    const std::uint8_t* flagField = channel.take(4);
    if (!flagField) return false;
    const bool flag = wire::flagValue(flagField);
    RequestText text;
    if (!receiveText(channel, text)) return false;
    bool result = false;
    if (text.byteCount >= 0 && !text.tooLong)
        result = host.inputText(v.a1, v.a2, v.a3, v.a4, text.view(), flag);
    sendResult(channel, result);
    return true;
}

bool pressKeys(Channel& channel, Host& host) {
    RequestText text;
    if (!receiveText(channel, text)) return false;
    const bool usable = text.byteCount > 0 && !text.tooLong;
    sendResult(channel, usable && host.pressKeys(text.view()));
    return true;
}

bool checkTextEx(Channel& channel, Host& host) {
    FourInts v;
    RequestText text;
    if (!receiveFourInts(channel, v) || !receiveText(channel, text)) return false;
    const bool usable = text.byteCount > 0 && !text.tooLong;
    sendResult(channel, usable && host.checkTextEx(v.a1, v.a2, v.a3, v.a4, text.view()));
    return true;
}

bool checkText(Channel& channel, Host& host) {
    RequestText text;
    if (!receiveText(channel, text)) return false;
    bool result = false;
    // Existing hosts' log readers rely on these three lines, as they are.
    if (text.byteCount > 0 && !text.tooLong) {
        logInfo("java check text BEGIN");
        result = host.checkText(text.view());
        logInfo("java check text return");
    }
    sendResult(channel, result);
    logInfo("cpp check text return");
    return true;
}

bool setTimeOut(Channel& channel, Host& host) {
    const std::uint8_t* value = channel.take(4);
    if (!value) return false;
    sendResult(channel, host.setTimeOut(getInt(value)));
    return true;
}

bool resetTerm(Channel& channel, Host& host) {
    RequestText text;
    if (!receiveText(channel, text)) return false;
    const std::uint8_t* value = channel.take(4);
    if (!value) return false;
    // N of 0 or below is the empty text; only an oversized one is refused.
    sendResult(channel, !text.tooLong && host.resetTerm(text.view(), getInt(value)));
    return true;
}

}  // namespace

bool handleCommand(CommandCode code, Channel& channel, Host& host) {
    switch (code) {
        case CommandCode::getText: return getText(channel, host);
        case CommandCode::getCursor: return getCursor(channel, host);
        case CommandCode::checkCursor: return checkCursor(channel, host);
        case CommandCode::canInput: return canInput(channel, host);
        case CommandCode::inputText: return inputText(channel, host);
        case CommandCode::pressKeys: return pressKeys(channel, host);
        case CommandCode::checkTextEx: return checkTextEx(channel, host);
        case CommandCode::checkText: return checkText(channel, host);
        case CommandCode::setTimeOut: return setTimeOut(channel, host);
        case CommandCode::resetTerm: return resetTerm(channel, host);
    }
    return false;
}

}  // namespace vel::server
