#pragma once
// ShowURLText — a label that behaves like a link in a web page: blue text
// (#0000C0), underlined while the mouse is over it, red (#C00000) while
// pressed, its address as its tool tip, a pointing-hand cursor, and a click
// that opens the address.
//
// A press counts only inside (x > 0, x < width, y > 0, y < height); while the
// pressed mouse moves the text is red and underlined inside, blue and plain
// outside; a release inside calls Action and, unless it answers true, opens
// URL. Only http, https and mailto addresses are handed to the desktop
// (UITools::OpenURL, which says so when nothing opens it); anything else is
// not opened.
//
// GUI thread only.
#include <QLabel>
#include <QUrl>
#include <functional>

#include "core/TestPeer.h"

class ShowURLText : public QLabel {
  Q_OBJECT
 public:
  explicit ShowURLText(QWidget* parent = nullptr);
  ShowURLText(const QString& text, const QString& url, QWidget* parent = nullptr);

  /// The address a click opens (read at each click).
  QString URL;
  /// Called on a click; true means the owner handled it and nothing opens.
  std::function<bool()> Action;

  /// The open handling: the blue colour and the address as the tool tip.
  /// Runs by itself at the first show unless called before.
  void Open();

  static constexpr QRgb kRestColour = 0x0000C0;
  static constexpr QRgb kPressedColour = 0xC00000;
  QColor TextColour() const;
  bool Underlined() const { return font().underline(); }

  /// Whether an address may be opened (http, https, mailto).
  static bool MayOpen(const QUrl& url);

 protected:
  void showEvent(QShowEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  friend struct TestPeer<ShowURLText>;
  // Receives the addresses that would be opened (empty: the desktop).
  static void setOpener(std::function<void(const QUrl&)> opener);
  bool inside(const QPointF& p) const;
  void setLook(QRgb colour, bool underline);
  bool mOpened = false;
  bool mPressed = false;
};
