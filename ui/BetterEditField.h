#pragma once
// BetterEditField — the single-line text field of the criteria rows (the text
// and number objects). On top of QLineEdit:
//
//   * a context menu with Cut, Copy and Paste (Cut and Copy need a
//     selection, Paste text on the clipboard), and Select All (SelectAll);
//   * a guard over every change the user makes (typing, pasting, dropping,
//     cutting): a change that leaves a control character (U+0000..U+001F) at
//     the end of the text is undone — text and selection as they were — and
//     that character is reported through KeyDown instead (a pasted line that
//     ends in a carriage return starts the search like Return);
//   * CR, LF and TAB anywhere else in the new text become spaces, by the one
//     rule criteria use (SearchSpec::WithoutLineBreakers); other control
//     characters inside the text stay.
//
// TextChange is emitted after every accepted change made by the user or by
// setText; never for an undone change or for the restore itself. KeyDown is
// emitted for every key press before the field handles it; a handler that
// returns true consumes the key.
//
// GUI thread only.
#include <QLineEdit>
#include <QString>
#include <functional>

class QMenu;

class BetterEditField : public QLineEdit {
  Q_OBJECT
 public:
  explicit BetterEditField(QWidget* parent = nullptr);

  /// Key handler: the key as text (one character for a character key,
  /// "\r" for Return, "\x03" for Enter); true consumes the key.
  std::function<bool(const QString& key)> KeyDown;

  /// Selects the whole text; false (nothing done) when the field is empty.
  bool SelectAll();
  /// The context menu as the field offers it (built afresh; caller owns it).
  QMenu* MakeContextMenu();

 signals:
  /// After every accepted change of the text.
  void TextChange();
  /// When the selection changes, except while the field puts its state back.
  void SelChange();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void onTextChanged(const QString& text);
  void onSelectionChanged();
  QString mLastText;
  int mLastSelStart = 0;
  int mLastSelLength = 0;
  bool mIgnoreChange = false;
};
