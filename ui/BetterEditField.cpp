#include "ui/BetterEditField.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "core/Tr.h"
#include "ui/SearchField.h"

BetterEditField::BetterEditField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &BetterEditField::onTextChanged);
  connect(this, &QLineEdit::selectionChanged, this, &BetterEditField::onSelectionChanged);
  connect(this, &QLineEdit::cursorPositionChanged, this, &BetterEditField::onSelectionChanged);
}

void BetterEditField::onTextChanged(const QString& text) {
  if (mIgnoreChange) return;
  const QChar last = text.isEmpty() ? QChar() : text.back();
  if (!text.isEmpty() && last.unicode() < 32) {
    // The change leaves a control character at the end: put the last
    // accepted state back and hand the character on as a key press.
    mIgnoreChange = true;
    setText(mLastText);
    if (mLastSelLength > 0)
      setSelection(mLastSelStart, mLastSelLength);
    else
      setCursorPosition(mLastSelStart);
    mIgnoreChange = false;
    if (KeyDown) KeyDown(QString(last));
    return;
  }
  const QString clean = SearchField::WithoutLineBreakers(text);
  if (clean != text) {
    // A paste or drop brought CR, LF or TAB inside the text: spaces instead,
    // the same rule the criterion applies.
    const int cursor = cursorPosition();
    mIgnoreChange = true;
    setText(clean);
    setCursorPosition(cursor);
    mIgnoreChange = false;
  }
  emit TextChange();
  mLastText = this->text();
  mLastSelStart = hasSelectedText() ? selectionStart() : cursorPosition();
  mLastSelLength = hasSelectedText() ? int(selectedText().size()) : 0;
}

void BetterEditField::onSelectionChanged() {
  if (mIgnoreChange) return;
  // Selection moves keep the state to put back in step, so an undone change
  // shows the selection it replaced. Only while the text is the accepted one:
  // during a change the text moves first and the selection follows.
  if (text() == mLastText) {
    mLastSelStart = hasSelectedText() ? selectionStart() : cursorPosition();
    mLastSelLength = hasSelectedText() ? int(selectedText().size()) : 0;
  }
  emit SelChange();
}

bool BetterEditField::SelectAll() {
  if (text().isEmpty()) return false;
  selectAll();
  return true;
}

void BetterEditField::keyPressEvent(QKeyEvent* e) {
  if (KeyDown) {
    QString key = e->text();
    if (e->key() == Qt::Key_Return) key = QStringLiteral("\r");
    if (e->key() == Qt::Key_Enter) key = QString(QChar(3));
    if (!key.isEmpty() && KeyDown(key)) {
      e->accept();
      return;
    }
  }
  if (e->matches(QKeySequence::SelectAll)) {
    SelectAll();
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

QMenu* BetterEditField::MakeContextMenu() {
  auto* menu = new QMenu(this);
  QAction* cut = menu->addAction(Tr::Cut());
  QAction* copy = menu->addAction(Tr::Copy());
  QAction* paste = menu->addAction(Tr::Paste());
  const bool selection = hasSelectedText();
  cut->setEnabled(selection && !isReadOnly());
  copy->setEnabled(selection);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  paste->setEnabled(!isReadOnly() && clip && clip->hasText());
  connect(cut, &QAction::triggered, this, &QLineEdit::cut);
  connect(copy, &QAction::triggered, this, &QLineEdit::copy);
  connect(paste, &QAction::triggered, this, &QLineEdit::paste);
  return menu;
}

void BetterEditField::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = MakeContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}
