// Screen models: screens known by name, their fields found by label. Read
// from JSON files a person writes (docs/screens.md), kept per terminal, and
// matched against a screen as read (screen.h): which model's screen shows,
// where a field stands on it now.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal.h"

namespace vel::client {

// A text that tells a screen: anywhere, on a row, at a place, or in an area.
struct ScreenMark {
    std::u16string text;
    int row = 0, col = 0;  // 0: any
    VelArea area{0, 0, 0, 0};  // row1 0: the whole screen
};

struct FieldModel {
    std::string name;
    std::u16string label;       // empty: at the fixed place row, col
    int row = 0, col = 0;       // the fixed place
    int rowOffset = 0, colOffset = 0;  // from the label's first character
    int length = 0;
    bool secret = false, readOnly = false;
    VelArea area{0, 0, 0, 0};   // where the label is looked for; row1 0: everywhere
};

struct ScreenModel {
    std::string name;
    std::string origin;  // the file it came from, for error lines
    std::vector<ScreenMark> marks;
    std::vector<FieldModel> fields;
    // The key that takes the cursor to the next field, for a host that types
    // only where the cursor is: fill presses it until the cursor is in each
    // field, then types there. Empty: fill types at each field's place.
    std::u16string moveKey;
};

// A terminal's models and the results it hands out (vel_read_fields' array,
// the fields' texts).
struct ScreenModels {
    std::vector<ScreenModel> screens;
    std::vector<VelField> fields;
    std::vector<std::u16string> texts;
};

void freeScreenModels(ScreenModels* models);

// Loads a folder's *.json files or one file; VEL_TRUE, VEL_BAD_ARGUMENT
// (t.error naming the file and the fault), VEL_NO_MEMORY.
VelStatus loadScreens(VelTerminal& t, const char* path);
// Adds one model from its JSON text; `origin` names it in error lines.
VelStatus addScreen(VelTerminal& t, std::string_view json, const std::string& origin);

// The model of the screen in `view`, or null when none knows it.
const ScreenModel* screenShowing(const VelTerminal& t, const ScreenView& view);
const ScreenModel* screenNamed(const VelTerminal& t, std::string_view name);
// Whether any model's field of that name is secret: a text awaited in it is one too.
bool secretField(const VelTerminal& t, std::string_view name);

// Where `field` stands in `view`: VEL_TRUE with row, col set, or
// VEL_LABEL_NOT_FOUND / VEL_LABEL_AMBIGUOUS with t.error saying why
// (`screen` named in it).
VelStatus locateField(VelTerminal& t, const ScreenModel& screen, const FieldModel& field, const ScreenView& view,
                      int* row, int* col);

// The field's cells in `view` at row, col, trailing blanks dropped.
std::u16string fieldText(const ScreenView& view, int row, int col, int length);

// Finds the field `name` of the screen showing in `view`: VEL_TRUE with
// `*screen` and `*field` set and the place in row, col; else the status
// with t.error naming the screen and the field.
VelStatus findField(VelTerminal& t, const ScreenView& view, std::string_view name, const ScreenModel** screen,
                    const FieldModel** field, int* row, int* col);

}  // namespace vel::client
