// The commands that wait: wait (for a text, any of several, a pattern, a
// screen that has settled) and wait-input.
#include <regex>
#include <vector>

#include "run.h"

namespace velterm {
namespace {

// Whether a row of the screen has a match of the call's pattern (or, with
// --gone, whether none has): the screen as vel_wait_until gives it.
int patternTest(const velchar_t* screen, int rows, int cols, void* context) {
    const Call& c = *static_cast<const Call*>(context);
    bool found = false;
    for (int r = 0; r < rows && !found; ++r) {
        const velchar_t* row = screen + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        found = std::regex_search(toWide(row, static_cast<std::size_t>(cols)), c.pattern);
    }
    return found != c.gone;
}

}  // namespace

Status runWait(const Call& c, Session& s, std::FILE* out, std::string& why) {
    useShape(s, shapeOf(c, s));
    const VelArea* area = c.inArea ? &c.area : nullptr;
    VelStatus st;
    if (c.settledMs >= 0) {
        st = vel_wait_settled(s.terminal, c.settledMs, c.timeoutMs);
    } else if (c.any) {
        std::vector<const velchar_t*> texts;
        for (const VelString& t : c.texts) texts.push_back(t.c_str());
        int which = -1;
        st = vel_wait_any(s.terminal, texts.data(), static_cast<int>(texts.size()), area, c.timeoutMs, &which);
        if (st == VEL_TRUE) std::fprintf(out, "%s\n", c.words[static_cast<std::size_t>(which)].c_str());
    } else if (c.regex) {
        st = vel_wait_until(s.terminal, patternTest, const_cast<Call*>(&c), area, c.timeoutMs);
    } else {
        st = vel_wait_text(s.terminal, c.texts[0].c_str(), area, c.timeoutMs, c.gone ? 1 : 0);
    }
    const Status status = outcome(st, s, why);
    if (st == VEL_TIMED_OUT) why = "wait: " + why;
    return status;
}

Status runWaitInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    const VelStatus st = vel_wait_input(s.terminal, c.timeoutMs);
    const Status status = outcome(st, s, why);
    if (st == VEL_TIMED_OUT) why = "wait-input: " + why;
    return status;
}

}  // namespace velterm
