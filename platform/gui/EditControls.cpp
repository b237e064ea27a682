#include "platform/gui/EditControls.h"

#include <QKeyEvent>

#include <utility>

namespace kv {

TEdit::TEdit(QWidget *Parent) : TEdit(QString(), Parent) {}

TEdit::TEdit(const QString &Text, QWidget *Parent) : QLineEdit(Text, Parent) {
  ShowFromStart();
  // Qt leaves the cursor after a text set by code, which scrolls a long one
  // to its end. Qt tells the user's changes (typing, undo, redo) by
  // textEdited just before their textChanged; those keep the caret Qt gives.
  // The modified flag cannot tell: an undo back to a set text clears it.
  connect(this, &QLineEdit::textEdited, this, [this] { FUserEdit = true; });
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (!std::exchange(FUserEdit, false))
      ShowFromStart();
  });
}

void TEdit::ShowFromStart() { setCursorPosition(0); }

TMemo::TMemo(QWidget *Parent) : QPlainTextEdit(Parent) { setTabChangesFocus(true); }

// A read-only memo still takes Enter, as an editable one does, so Enter in it
// never presses the dialog's default button behind the user's back.
void TMemo::keyPressEvent(QKeyEvent *Event) {
  QPlainTextEdit::keyPressEvent(Event);
  if (isReadOnly() && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      Event->modifiers() == Qt::NoModifier)
    Event->accept();
}

}  // namespace kv
