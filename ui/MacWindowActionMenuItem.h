#pragma once
// MacWindowActionMenuItem and its three kinds: the Window menu's standard
// items, which act on the front window (Minimize, Zoom) or on all windows
// (Bring All to Front). The kinds share this header: they are made and used
// only together, as the menu's top block.
//
// GUI thread only.
#include <QAction>
#include <QString>

/// Base of the items that act on the front window.
class MacWindowActionMenuItem : public QAction {
  Q_OBJECT
 public:
  MacWindowActionMenuItem(const QString& defaultText, QObject* parent);
  /// The four-character command of the item ("mini", "zoom", "bfrt").
  virtual QString GetCommandID() const = 0;
  /// The item's enabling (its own; AutoEnable is off).
  virtual void EnableMenu() = 0;
  /// Choosing the item: acts on the front window; answers true.
  bool Action();

 protected:
  virtual void SendingCommand() = 0;
};

class WindowMinimizeMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowMinimizeMenuItem(QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("mini"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override;
};

class WindowZoomMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowZoomMenuItem(QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("zoom"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override;
};

class WindowBringAllToFrontMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowBringAllToFrontMenuItem(const QString& text = QString(), QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("bfrt"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override {}
};
