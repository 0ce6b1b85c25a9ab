// Screen models as velterm makes them for a person to edit (docs/screens.md):
// a field named by the text to its left on its row, and a model's JSON.
// Shared by the recorder and by `velterm fields`; no host here.
#pragma once

#include <string>
#include <vector>

namespace velterm {

// A screen as rows of UTF-16 units, each padded to the screen's width.
using Rows = std::vector<std::u16string>;

// A field as guessed from a screen: its label (the text to its left on its
// row, leaders such as " . . ." and ':' dropped), where that stands, and
// the field's place and length.
struct FieldGuess {
    std::u16string label;  // empty: no label found
    int labelCol = 0;
    int row = 0, col = 0, length = 1;
    bool secret = false;
};

// The guess for the field at `row`, `col` (1-based) of `rows`. Its length:
// up to `end` (the column before which the next field or text begins; 0:
// up to the first text after the field's blanks, or the row's end). The
// label is kept only when it stands once on the screen, alone (no letter or
// digit beside it), so that the model finds it again.
FieldGuess guessField(const Rows& rows, int row, int col, int end = 0);

// The name a model gives the field: its label, unless that holds no letter
// or digit, or a '=' (which a fill's NAME=VALUE cannot take): then its place,
// "Field at ROW COL".
std::u16string fieldNameOf(const FieldGuess& field);

// A screen model: `name`, identified by `title` on row 1, with `fields`
// (named by their labels; a field without one stands at its fixed place).
std::string modelJson(const std::string& name, const std::u16string& title, const std::vector<FieldGuess>& fields);

// A file name for a model of the screen `name`: letters and digits kept,
// the rest one '-', lower case, ".json" after.
std::string modelFileName(const std::string& name);

}  // namespace velterm
