/*
 * Keeps a short number field usable while its text is still incomplete. Text changes pass through
 * onTextChanged, which records the value and emits the signal once the bound is met; leaving the
 * field or pressing Return restores the recorded value if needed. Stepping counts from that
 * recorded value, not from the text.
 */
#include "ui/NumberEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace NumberEdit {

NumberEdit::NumberEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  lineEdit()->setMaxLength(3);
  connect(lineEdit(), &QLineEdit::textChanged, this, &NumberEdit::onTextChanged);
}

int32_t NumberEdit::Value() const {
  const QString t = lineEdit()->text();
  int32_t v = 0;
  // Stops at the first non-digit, so "12a" reads as 12. The bound keeps the result within int32_t:
  // the last step starts from at most 99999999.
  qsizetype i = 0;
  while (i < t.size() && t[i].isDigit() && v < 100000000) v = v * 10 + (t[i++].unicode() - '0');
  return v;
}

void NumberEdit::SetValue(int32_t v) {
  const QString t = QString::number(v);
  lineEdit()->setText(t);
  lineEdit()->setSelection(0, int(t.size()));
}

void NumberEdit::onTextChanged(const QString& text) {
  if (text.isEmpty()) return;
  const int32_t v = Value();
  if (v < mMinValue) return;
  mLastValidValue = v;
  emit ValueChanged(v);
}

void NumberEdit::validateValue() {
  if (Value() < mMinValue) SetValue(mLastValidValue);
}

QValidator::State NumberEdit::validate(QString& input, int&) const {
  if (input.size() > 3) return QValidator::Invalid;
  // isDigit also accepts digits of other scripts, which Value could not convert by subtracting
  // '0'.
  for (QChar c : input)
    if (!c.isDigit() || c.unicode() > 127) return QValidator::Invalid;
  return QValidator::Acceptable;
}

void NumberEdit::stepBy(int steps) {
  // SetValue updates mLastValidValue through the textChanged signal, so the next round starts from
  // the new value. With a minimum of 8 and a last value of 0, two steps up give 8, then 9.
  for (; steps > 0; --steps) {
    if (mLastValidValue >= kMaxValue) break;
    SetValue(std::max(mLastValidValue + 1, mMinValue));
  }
  for (; steps < 0; ++steps) {
    if (!(mMinValue < mLastValidValue)) break;
    SetValue(mLastValidValue - 1);
  }
}

QAbstractSpinBox::StepEnabled NumberEdit::stepEnabled() const {
  StepEnabled e = StepNone;
  if (mLastValidValue < kMaxValue) e |= StepUpEnabled;
  if (mMinValue < mLastValidValue) e |= StepDownEnabled;
  return e;
}

void NumberEdit::focusOutEvent(QFocusEvent* e) {
  QAbstractSpinBox::focusOutEvent(e);
  validateValue();
}

void NumberEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    validateValue();
    QAbstractSpinBox::keyPressEvent(e);
    return;
  }
  const QString t = e->text();
  if (!t.isEmpty() && t[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QString probe = lineEdit()->text();
    const int start = lineEdit()->hasSelectedText() ? lineEdit()->selectionStart() : lineEdit()->cursorPosition();
    const int len = lineEdit()->hasSelectedText() ? int(lineEdit()->selectedText().size()) : 0;
    // Builds the text as it would be after the key, with the selection replaced: "123" with "2"
    // selected takes a 5 as "153".
    probe.replace(start, len, t);
    int pos = 0;
    if (validate(probe, pos) == QValidator::Invalid) {
      QApplication::beep();  // refused typing
      e->accept();
      return;
    }
  }
  QAbstractSpinBox::keyPressEvent(e);
}

}  // namespace NumberEdit
