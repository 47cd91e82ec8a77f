#pragma once
// FileButton — picks the application that a search's results are passed to.
// It holds one file (TheFile: a ".desktop" entry, or any program chosen as a
// file) and shows it as the application's name beside its 16-pixel icon.
// Pressing it opens a file dialog on the applications folder (asynchronous,
// through UI::Show); a chosen file is written into TheFile, a cancelled
// dialog changes nothing. Every write of TheFile — the dialog, a file drop,
// a restored search — emits ValueChanged, even when the file is the same.
//
// Caption: a desktop entry shows its Name (LaunchServices::DisplayNameForURL);
// another item its file name without a final ".app" (any letter case); either
// as UITools::PrintedName shows a name, "&" shown as itself. A caption wider
// than the button is cut with an ellipsis, so that the icon and the name's
// beginning stay inside it.
//
// GUI thread only.
#include <QPushButton>

#include "fs/FolderItem.h"

class QFileDialog;

class FileButton : public QPushButton {
  Q_OBJECT
 public:
  explicit FileButton(QWidget* parent = nullptr);

  const FolderItem& TheFile() const { return mTheFile; }
  /// Stores the file (null: none), updates caption and icon, emits ValueChanged.
  void SetTheFile(const FolderItem& file);

  /// The dialog that a press shows (built afresh; tests inspect it).
  QFileDialog* MakeDialog();
  /// The caption shown for a file (printed; before any cut).
  static QString CaptionFor(const FolderItem& file);

 signals:
  void ValueChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void choose();
  void showCaption();
  FolderItem mTheFile;
  QString mCaption;
};
