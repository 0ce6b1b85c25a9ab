/*
 * Walks the line once with a single index, gluing plain and quoted pieces into one word until an
 * unquoted blank ends it.
 */
#include "words.h"

namespace velterm {

bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t' || line[at] == '\r'; };
    for (;;) {
        while (i < line.size() && blank(i)) ++i;
        if (i == line.size() || line[i] == '#') return true;
        std::string word;
        // A quote never ends a word: a"b c"d gives the one word ab cd, "" gives an empty word, and
        // the # in a#b is kept.
        while (i < line.size() && !blank(i)) {
            const char c = line[i++];
            if (c == '\'') {
                const std::size_t end = line.find('\'', i);
                if (end == std::string_view::npos) {
                    // Words finished before the unclosed quote stay in `words`, so use them only
                    // on true.
                    error = "no closing ' quote";
                    return false;
                }
                word.append(line.substr(i, end - i));
                i = end + 1;
            } else if (c == '"') {
                for (;;) {
                    if (i == line.size()) {
                        error = "no closing \" quote";
                        return false;
                    }
                    const char q = line[i++];
                    if (q == '"') break;
                    if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                        word.push_back(line[i++]);
                    } else {
                        word.push_back(q);
                    }
                }
            } else {
                word.push_back(c);
            }
        }
        words.push_back(std::move(word));
    }
}

}  // namespace velterm
