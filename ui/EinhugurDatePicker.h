#pragma once
// EinhugurDatePicker — the date object of the criteria rows: a date field
// with a calendar pop-up. Value is the date on show as a QDateTime (local
// time); writing it shows that date and keeps its time of day for the next
// read. ValueChanged follows the user's changes.
//
// GUI thread only.
#include <QDateTime>
#include <QDateTimeEdit>

class EinhugurDatePicker : public QDateTimeEdit {
  Q_OBJECT
 public:
  explicit EinhugurDatePicker(QWidget* parent = nullptr);
  QDateTime Value() const { return dateTime(); }
  void SetValue(const QDateTime& value) { setDateTime(value); }

 signals:
  void ValueChanged();
};
