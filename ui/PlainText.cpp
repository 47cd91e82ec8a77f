#include "ui/PlainText.h"

#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QToolTip>

#include "core/Tr.h"

namespace UITools {

void MakePlain(QLabel* label) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(label->textInteractionFlags() &
                                 ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

void SetPlainText(QLabel* label, const QString& text) {
  if (!label) return;
  MakePlain(label);
  label->setText(text);
}

QString PlainToolTip(const QString& text) {
  // The tool tip label reads a text as mark-up when Qt::mightBeRichText
  // says so; only then is the text escaped, and its line breaks and runs of
  // blanks kept by the pre-formatted style.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ShowPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect) {
  QToolTip::showText(globalPos, PlainToolTip(text), widget, rect);
}

QString ListedNames(const QStringList& names, const QString& separator, int shown) {
  return ListedNames(names, separator, shown, names.size());
}

QString ListedNames(const QStringList& names, const QString& separator, int shown, qsizetype total) {
  shown = std::max(0, shown);
  total = std::max(total, names.size());
  QStringList listed;
  for (qsizetype i = 0; i < names.size() && i < shown; ++i) {
    const QString& name = names[i];
    if (name.size() <= kListedNameChars) {
      listed << name;
    } else {
      const qsizetype half = kListedNameChars / 2;
      listed << name.left(half) + QChar(0x2026) + name.right(half);
    }
  }
  const qsizetype listedCount = std::min(names.size(), qsizetype(shown));
  if (total > listedCount)
    listed << Tr::And_0_more().replace(QLatin1String("^0"), QLocale().toString(qlonglong(total - listedCount)));
  return listed.join(separator);
}

}  // namespace UITools
