// The commands whose whole answer is the host's true or false, and sleep.
#include "run.h"

namespace velterm {

// The commands whose whole answer is the host's true or false.
Status runCheckCursor(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_check_cursor(s.terminal, c.numbers[0], c.numbers[1], 0, 0), s, why);
}

Status runCanInput(const Call&, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_can_input(s.terminal), s, why);
}

// A text from --env is a secret: its trace line says its length only.
Status runInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    if (c.fromEnv) vel_set_trace_mask(s.terminal, 1);
    const VelStatus st =
        vel_input_text(s.terminal, c.numbers[0], c.numbers[1], 0, 0, c.texts[0].c_str(), c.clear ? 1 : 0);
    if (c.fromEnv) vel_set_trace_mask(s.terminal, 0);
    return outcome(st, s, why);
}

Status runKeys(const Call& c, Session& s, std::FILE*, std::string& why) {
    if (c.fromEnv) vel_set_trace_mask(s.terminal, 1);
    const VelStatus st = vel_press_keys(s.terminal, c.texts[0].c_str());
    if (c.fromEnv) vel_set_trace_mask(s.terminal, 0);
    return outcome(st, s, why);
}

Status runCheckText(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_check_text(s.terminal, c.texts[0].c_str()), s, why);
}

Status runCheckTextIn(const Call& c, Session& s, std::FILE*, std::string& why) {
    const auto& n = c.numbers;
    const VelArea area{n[0], n[1], n[2], n[3]};
    return outcome(vel_check_area_text(s.terminal, &area, c.texts[0].c_str()), s, why);
}

Status runTimeout(const Call& c, Session& s, std::FILE*, std::string& why) {
    const Status st = outcome(vel_set_host_timeout(s.terminal, c.numbers[0]), s, why);
    if (st == Status::True) s.hostTimeoutMs = c.numbers[0];
    return st;
}

Status runResetTerm(const Call& c, Session& s, std::FILE*, std::string& why) {
    static const velchar_t empty[1] = {0};
    const velchar_t* message = c.texts.empty() ? empty : c.texts[0].c_str();
    return outcome(vel_reset_term(s.terminal, message, c.numbers.empty() ? 0 : c.numbers[0]), s, why);
}

Status runSleep(const Call& c, Session&, std::FILE*, std::string&) {
    pause(c.numbers[0]);
    return Status::True;
}

}  // namespace velterm
