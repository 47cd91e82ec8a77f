#include "fs/NameText.h"

#include <QByteArray>

#include "platform/Ascii.h"

namespace NameText {

// QString::fromUtf8 drops one byte-order mark at the start of its input; in a
// name or a searched text that character is part of what the user wrote, so
// such a text is given one more mark for the decoder to drop.
QString FromUtf8Kept(const char* data, qsizetype size) {
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF) {
    QByteArray marked("\xEF\xBB\xBF", 3);
    marked.append(data, size);
    return QString::fromUtf8(marked);
  }
  return QString::fromUtf8(data, size);
}

std::string Fold(std::string_view utf8, bool caseSensitive) {
  if (IsAscii(utf8)) {
    std::string out(utf8);
    if (!caseSensitive)
      for (char& c : out) c = Platform::AsciiLower(c);
    return out;
  }
  QString q = FromUtf8Kept(utf8.data(), qsizetype(utf8.size())).normalized(QString::NormalizationForm_D);
  if (!caseSensitive) q = q.toCaseFolded().normalized(QString::NormalizationForm_D);
  return q.toStdString();
}

bool FoldAsciiInto(std::string_view in, char* out) {
  const char* p = in.data();
  size_t n = in.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
    // A byte is a capital when adding 0x3F carries into bit 7 (>= 'A') and
    // adding 0x25 does not (<= 'Z'); that bit, moved to 0x20, lowers it.
    uint64_t geA = w + 0x3F3F3F3F3F3F3F3FULL;
    uint64_t gtZ = w + 0x2525252525252525ULL;
    w |= ((geA ^ gtZ) & 0x8080808080808080ULL) >> 2;
    std::memcpy(out + i, &w, 8);
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    out[i] = Platform::AsciiLower(p[i]);
  }
  return true;
}

}  // namespace NameText
