#pragma once
// WindowMenuItem: the Window menu's item of one open window.
//
// GUI thread only.
#include <QAction>
#include <QPointer>
#include <QWidget>

/// The item of one open window. It keeps a guarded pointer, never the
/// window alive.
class WindowMenuItem final : public QAction {
  Q_OBJECT
 public:
  explicit WindowMenuItem(QWidget* window, QObject* parent = nullptr);
  /// The window while it exists and is listed; null once it has gone.
  QWidget* Window() const;
  /// Takes the window's title.
  void EnableMenu();
  /// Brings the window to the front; answers true, also when it has gone.
  bool Action();

 private:
  QPointer<QWidget> mWindow;
};
