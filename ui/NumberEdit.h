#pragma once
// NumberEdit::NumberEdit — a compact entry for a whole number of up to three
// digits with up/down arrows and a lower bound (the preferences' font sizes
// and row height).
//
//   * Value reads the leading number of the text (empty: 0); writing it puts
//     the decimal text in the field, all selected.
//   * Every text change whose value is at least MinValue makes that value the
//     last valid one and emits ValueChanged; an empty text or a value below
//     the bound may stand for the moment without an event.
//   * Return, Enter and leaving the field put the last valid value back when
//     the text's value is below the bound (emitting ValueChanged again).
//   * A typed character that is not a digit (or a fourth digit) is refused
//     with a beep.
//   * Down steps from the last valid value to one less, never below
//     MinValue; Up steps to one more, at least MinValue and at most 999.
//
// GUI thread only.
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <cstdint>

namespace NumberEdit {

class NumberEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit NumberEdit(QWidget* parent = nullptr);

  static constexpr int32_t kMaxValue = 999;

  int32_t Value() const;
  void SetValue(int32_t v);
  int32_t MinValue() const { return mMinValue; }
  void SetMinValue(int32_t v) { mMinValue = v; }
  int32_t LastValidValue() const { return mLastValidValue; }
  /// The text part of the field.
  QLineEdit* edit() const { return lineEdit(); }

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 signals:
  void ValueChanged(int value);

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void onTextChanged(const QString& text);
  void validateValue();
  int32_t mMinValue = 0;
  int32_t mLastValidValue = 0;
};

}  // namespace NumberEdit
