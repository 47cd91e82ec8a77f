#pragma once
// ClipboardMimeData: the clipboard's data of a copy, holding its file URLs
// as the bytes the platform hands out.
//
// QMimeData keeps URLs as a list of QUrl in variants, and parses bytes given
// as "text/uri-list" into that list at once; the platform then turns the
// list back into bytes each time a program asks for them. For a million
// rows each way costs seconds on the event loop. This data keeps the bytes
// made off the event loop and answers with them: `data()` gives them as they
// are, `urls()` parses them only when asked (Qt's conversion of the bytes,
// the same URLs `setUrls` would give).
//
// GUI thread (as any QMimeData).
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>

class ClipboardMimeData : public QMimeData {
 public:
  /// `uriList`: the URLs' "text/uri-list" bytes (each URL and CR LF);
  /// `gnome`: the same files for the GNOME family's file managers
  /// ("x-special/gnome-copied-files"). Both empty: no URLs.
  ClipboardMimeData(QByteArray uriList, QByteArray gnome);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QByteArray mUriList;
  QByteArray mGnome;
};
