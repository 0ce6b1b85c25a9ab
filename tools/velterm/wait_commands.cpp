// The commands that wait: wait, wait-input.
#include "run.h"

namespace velterm {

Status runWait(const Call& c, Session& s, std::FILE*, std::string& why) {
    useShape(s, shapeOf(c, s));
    const VelStatus st =
        vel_wait_text(s.terminal, c.texts[0].c_str(), c.inArea ? &c.area : nullptr, c.timeoutMs, c.gone ? 1 : 0);
    if (st == VEL_TIMED_OUT && !replyTimedOut(s)) {
        why = "wait: '" + shortened(c.words.back()) + (c.gone ? "' was still there after " : "' did not appear within ") +
              std::to_string(c.timeoutMs) + " ms";
        return Status::TimedOut;
    }
    return outcome(st, s, replyTimeout(c, s), why);
}

Status runWaitInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    const VelStatus st = vel_wait_input(s.terminal, c.timeoutMs);
    if (st == VEL_TIMED_OUT && !replyTimedOut(s)) {
        why = "wait-input: the terminal took no input within " + std::to_string(c.timeoutMs) + " ms";
        return Status::TimedOut;
    }
    return outcome(st, s, replyTimeout(c, s), why);
}

}  // namespace velterm
