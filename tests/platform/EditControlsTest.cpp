// The edit as the user meets it: a text the program sets shows from its
// start, while typing, undo and redo leave the caret where Qt puts it, also
// when they bring back a text the program set.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/EditControls.h"

namespace {

using TStep = std::function<void(kv::TEdit &)>;

// Key returns a step rather than pressing at once, so a table row can hold it and run it later on
// its own edit. K and Modifiers are captured by value because the step outlives this call.
TStep Key(Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  return [=](kv::TEdit &Edit) { QTest::keyClick(&Edit, K, Modifiers); };
}
// Type sends each character of Text as its own key click, so the text reaches the edit as the
// user's typing and not through setText. Only the pointer is captured, and the table passes string
// literals, which live as long as the program.
TStep Type(const char *Text) {
  return [=](kv::TEdit &Edit) { QTest::keyClicks(&Edit, Text); };
}
// ProgramSets goes through setText, the path the program takes, so a row can mix the program's
// sets with the user's keys.
TStep ProgramSets(const char *Text) {
  return [=](kv::TEdit &Edit) { Edit.setText(Text); };
}
// As after a save: what the edit holds now counts as unmodified.
const TStep MarkUnmodified = [](kv::TEdit &Edit) { Edit.setModified(false); };
const TStep Home = Key(Qt::Key_Home), End = Key(Qt::Key_End), Right = Key(Qt::Key_Right);
const TStep SelectAll = Key(Qt::Key_A, Qt::ControlModifier);
const TStep Undo = Key(Qt::Key_Z, Qt::ControlModifier);
const TStep RedoShiftZ = Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
const TStep RedoY = Key(Qt::Key_Y, Qt::ControlModifier);

// Each row gives a starting text set by the program, then the user's steps, then the text, caret
// position and selection expected after the last step.
struct TCase {
  const char *Name;
  const char *Set;  // the program's text before the user's turn
  std::vector<TStep> Steps;
  const char *Text;
  int Cursor;
  // Selected defaults to empty, so only a row that expects a selection to survive, such as the
  // select-all undo, needs to give it.
  const char *Selected = "";
};

// gtest uses PrintTo to show a failing parameter, so a failure names its row instead of dumping
// the struct's bytes.
void PrintTo(const TCase &C, std::ostream *Out) { *Out << C.Name; }

// Worked row: "abcdef" is set and the caret sits at 0. Home keeps it at 0, Right moves it to 1,
// and typing Z inserts at 1, giving "aZbcdef" with the caret after Z at 2.
const TCase Cases[] = {
    {"TypingKeepsTheCaret", "abcdef", {Home, Right, Type("Z")}, "aZbcdef", 2},
    {"UndoAtTheEndBackToTheProgramsText", "abcdef", {End, Type("X"), Undo}, "abcdef", 6},
    {"UndoInTheMiddleBackToTheProgramsText", "abcdef", {Home, Right, Right, Type("Z"), Undo}, "abcdef", 2},
    {"UndoOfAReplacedSelection", "abcdef", {SelectAll, Type("Q"), Undo}, "abcdef", 6, "abcdef"},
    {"UndoTwiceBackToTheProgramsText", "abc", {End, Type("X"), Key(Qt::Key_Backspace), Undo, Undo}, "abc", 3},
    {"RedoWithShiftZ", "abc", {End, Type("X"), Undo, RedoShiftZ}, "abcX", 4},
    {"RedoWithY", "abc", {End, Type("X"), Undo, RedoY}, "abcX", 4},
    {"RedoWithShiftZBackToAnUnmodifiedText", "abc", {End, Type("X"), MarkUnmodified, Undo, RedoShiftZ}, "abcX", 4},
    {"RedoWithYBackToAnUnmodifiedText", "abc", {End, Type("X"), MarkUnmodified, Undo, RedoY}, "abcX", 4},
    {"TheProgramSetsAfterTheUsersEdits", "abc", {End, Type("X"), Undo, ProgramSets("uvwxyz")}, "uvwxyz", 0},
    {"TheProgramClearsAndTheUserTypes", "abc", {ProgramSets(""), Type("12.5")}, "12.5", 4},
};

class EditCaret : public ::testing::TestWithParam<TCase> {};

TEST_P(EditCaret, OnlyTheProgramsOwnSetShowsTheTextFromItsStart) {
  const TCase &C = GetParam();
  kv::TEdit Edit;
  // Key clicks reach the edit only while its window is active, so the test waits for activation
  // and stops there rather than report wrong carets.
  Edit.show();
  Edit.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Edit));
  Edit.setText(C.Set);
  // Every row builds on this precondition: a text the program sets leaves the caret at 0.
  ASSERT_EQ(Edit.cursorPosition(), 0) << "set by the program";
  for (const TStep &Step : C.Steps)
    Step(Edit);
  EXPECT_EQ(Edit.text().toStdString(), C.Text);
  EXPECT_EQ(Edit.cursorPosition(), C.Cursor);
  EXPECT_EQ(Edit.selectedText().toStdString(), C.Selected);
}

// Each case is named after its row's Name, so every Name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EditCaret, ::testing::ValuesIn(Cases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
