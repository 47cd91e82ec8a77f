/*
 * Fills the date field with the current moment before connecting dateTimeChanged, so construction
 * itself emits no ValueChanged.
 */
#include "ui/EinhugurDatePicker.h"

#include <QLocale>

EinhugurDatePicker::EinhugurDatePicker(QWidget* parent) : QDateTimeEdit(parent) {
  setCalendarPopup(true);
  setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  setDateTime(QDateTime::currentDateTime());
  connect(this, &QDateTimeEdit::dateTimeChanged, this, &EinhugurDatePicker::ValueChanged);
}
