// The commands of screens by name and fields by label: fill, field, on.
#include <string>
#include <vector>

#include "run.h"

namespace velterm {

Status runFill(const Call& c, Session& s, std::FILE*, std::string& why) {
    std::vector<const char*> names;
    std::vector<const velchar_t*> texts;
    for (std::size_t i = 0; i < c.fieldNames.size(); ++i) {
        names.push_back(c.fieldNames[i].c_str());
        texts.push_back(c.texts[i].c_str());
    }
    // A value from the environment is a secret: masked for the whole fill.
    bool fromEnv = false;
    for (const std::string& word : c.words) fromEnv = fromEnv || word.find("=@env:") != std::string::npos;
    if (fromEnv) vel_set_trace_mask(s.terminal, 1);
    const VelStatus st = vel_fill(s.terminal, names.data(), texts.data(), static_cast<int>(names.size()));
    if (fromEnv) vel_set_trace_mask(s.terminal, 0);
    if (st == VEL_FALSE) {
        why = vel_error(s.terminal);
        return Status::False;
    }
    return outcome(st, s, why);
}

Status runField(const Call& c, Session& s, std::FILE* out, std::string& why) {
    VelField field{};
    const Status st = outcome(vel_find_field(s.terminal, c.words[0].c_str(), &field), s, why);
    if (st != Status::True) return st;
    const auto* units = reinterpret_cast<const char16_t*>(field.text);
    const std::string text = vel::utf::toUtf8(std::u16string_view(units));
    return emit(out,
                std::to_string(field.row) + " " + std::to_string(field.col) + " " + std::to_string(field.length) + " " +
                    shownText(text, out, false) + "\n",
                why);
}

Status runOn(const Call& c, Session& s, std::FILE*, std::string& why) {
    if (!c.timeoutGiven) {  // one look
        const char* name = nullptr;
        const VelStatus st = vel_screen_name(s.terminal, &name);
        if (st == VEL_TRUE && c.words[0] == name) return Status::True;
        if (st != VEL_TRUE && st != VEL_FALSE) return outcome(st, s, why);
        why = st == VEL_TRUE ? "the screen showing is \"" + std::string(name) + "\"" : "no model knows the screen showing";
        return Status::False;
    }
    const VelStatus st = vel_wait_screen(s.terminal, c.words[0].c_str(), c.timeoutGiven ? c.timeoutMs : 0);
    if (st == VEL_TIMED_OUT) {
        why = vel_error(s.terminal);
        return Status::False;
    }
    return outcome(st, s, why);
}

}  // namespace velterm
