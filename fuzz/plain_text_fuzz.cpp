// Texts from outside as the program shows them: a tool tip or help tag made
// of any text (UITools::PlainToolTip) shows that text as written, with no
// link, and a list of names made of it (one per line, UITools::ListedNames)
// stays within ten cut names and a count, however many and long they are.
// What the text layout itself changes is allowed for: a carriage return is
// not shown, a no-break space reads back as a space, the Unicode line and
// paragraph separators as line breaks, and line breaks before the first
// line or after the last are not shown.
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sanitizer/lsan_interface.h>

#include "FuzzHome.h"
#include "ui/PlainText.h"

namespace {

QString asShown(QString text) {
  text.remove(QLatin1Char('\r'));
  text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
  text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
  text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  while (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zvfuzz::MakeHome();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's font caches live as long as the process.
  __lsan_disable();
  new QApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString tip = UITools::PlainToolTip(text);
  if (Qt::mightBeRichText(tip)) {
    QTextDocument doc;
    doc.setHtml(tip);
    if (asShown(doc.toPlainText()) != asShown(text)) __builtin_trap();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) __builtin_trap();
  } else if (tip != text) {
    __builtin_trap();
  }

  const QString listed = UITools::ListedNames(text.split(QLatin1Char('\n')), QStringLiteral("\n"));
  if (listed.size() > UITools::kListedNames * (UITools::kListedNameChars + 2) + 64) __builtin_trap();
  return 0;
}
