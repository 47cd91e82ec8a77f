#pragma once
// QuickLookPanel: the preview window of the results views.
//
// One panel at most (`gViewer`). `ShowFiles` closes any open panel and opens
// a new one for the files a view's Quick Look action hands over, on behalf
// of a results window; the panel keeps its own copy of the list. It shows
// the first file: an image (decoded off the event loop, scaled to fit), the
// beginning of a text file, the first pages of a PDF document (loaded and
// rendered off the event loop with Qt PDF), or else a large icon with the
// file's name, size and kind.
//
// Decoding and rendering run on pool threads; each job posts its picture
// back once. The panel's current preview number (an atomic the job reads)
// says whether the job is still wanted: a panel that moved on to another
// file, or closed, drops the late picture, and a PDF job stops between pages
// as soon as it is no longer wanted.
//
// While open it stays coupled to its window (held weakly): the arrow keys
// move the window's selection and the panel then previews the newly selected
// file alone; Ctrl+O opens the window's selection. Every 100 ms it checks
// whether it is still the active window; once it has been active and is no
// longer, it stops its timer, gives the focus back to the front results
// window and closes. A panel that never became active is not closed by the
// check. Closing a results window closes the panel, whichever window opened
// it; a replaced panel's timer stops with it.
//
// GUI thread only.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/TestPeer.h"
#include "fs/FolderItem.h"
#include "windows/results/FileListBoxInterface.h"

class QLabel;
class QMimeType;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

class QuickLookPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { Empty, Image, Text, Pdf, Info };

  /// The panel can be used (always here).
  static bool IsAvailable() { return true; }
  /// Closes an open panel and opens one for `files` (copied) on behalf of
  /// `owner`'s window.
  static void ShowFiles(const std::vector<FolderItem>& files, ResultsViewHost* owner);
  /// Closes the open panel; nothing when none is open.
  static void Close();
  /// A panel is open and active.
  static bool IsVisible();
  /// The open panel, or null.
  static QuickLookPanel* Current() { return gViewer; }
  /// Registers the panel with the item actions' Quick Look hooks.
  static void Install();
  /// PDF documents can be previewed (built with Qt PDF).
  static bool PdfSupported();
  /// The most pages of a PDF document the panel shows.
  static constexpr int kPdfPages = 8;

  /// Where a panel of `panel`'s size opens for a window whose frame is
  /// `window`: centred on it, then moved (never beyond the top-left corner)
  /// to lie on the screen, of `screens` (their available areas), that holds
  /// most of the window; the first screen when none holds any of it.
  static QPoint PlaceOnScreen(const QRect& window, const QSize& panel, const std::vector<QRect>& screens);

  ~QuickLookPanel() override;

  const std::vector<FolderItem>& Files() const { return mFiles; }
  Mode CurrentMode() const { return mMode; }
  /// The image on show; the number of a PDF document's pages on show (0
  /// until they are).
  QPixmap ImageShown() const;
  int PdfPagesShown() const { return mPdfPages; }
  /// Previews `file` alone (what an arrow key does once the window moved
  /// its selection).
  void PreviewFile(const FolderItem& file);
  /// The close check (the timer's action).
  void checkClose();

 signals:
  /// The preview of the current file is on show (an image once decoded).
  void Loaded();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend struct TestPeer<QuickLookPanel>;
  QuickLookPanel(std::vector<FolderItem> files, ResultsViewHost* owner);
  // Pictures that came back for a panel that had moved on or closed.
  static int DroppedPreviews();
  // Runs at the start of every decoding or rendering job, on its pool
  // thread (null: nothing).
  static void SetPreviewGate(std::function<void()> gate);
  // What the panel shows as the file's name (the info form), its text, the
  // rendered pages of a PDF document (one below the other).
  QString InfoText() const;
  QString TextShown() const;
  QPixmap PdfShown() const;
  void reloadData();
  // The item's icon, name, size and type; `type`: the type already judged
  // (else it is judged here).
  void showInfo(const FolderItem& file, const QMimeType* type = nullptr);
  void loadImage(const QString& path, const FolderItem& file);
  void loadPdf(const QString& path, const FolderItem& file);

  static QPointer<QuickLookPanel> gViewer;
  std::vector<FolderItem> mFiles;
  QPointer<QWidget> mWindow;
  QTimer mCloseCheckTimer;
  bool mWasActive = false;
  Mode mMode = Mode::Empty;
  int mGeneration = 0;
  // The preview the panel wants now (mGeneration), read by the pool jobs;
  // -1 once the panel is gone.
  std::shared_ptr<std::atomic<int>> mWanted = std::make_shared<std::atomic<int>>(0);
  QStackedWidget* mStack = nullptr;
  QLabel* mImage = nullptr;
  QPlainTextEdit* mText = nullptr;
  QScrollArea* mPdf = nullptr;
  QLabel* mPdfPicture = nullptr;
  int mPdfPages = 0;
  QLabel* mInfoIcon = nullptr;
  QLabel* mInfoText = nullptr;
  QWidget* mInfo = nullptr;
};
