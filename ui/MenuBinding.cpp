/*
 * Binds menu commands to owners by item name, then uses those bindings both to run a chosen
 * command and to decide which items are enabled. Each owner's bindings sit in one child object,
 * and the application has a shared one that is never freed. Delivery and enabling both start from
 * chain(), which lists the bindings from the focused control outwards: Deliver walks it forwards
 * until something answers true, EnablingPass walks it backwards and lets each owner enable more.
 * The editing commands of a focused text field go through textFieldCommand in both cases, once to
 * act and once only to ask.
 */
#include "ui/MenuBinding.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <map>
#include <vector>

#include "ui/MenuBar.h"
#include "ui/WindowOrder.h"
#include "ui/WindowsMenu.h"

namespace Menu {
namespace {

// One owner's bindings, kept as a child object of the owner so they go
// with it.
class Bindings : public QObject {
 public:
  using QObject::QObject;
  std::map<QString, Handler> handlers;  // lower-case names
  std::vector<std::function<bool(const QString&)>> dispatchers;
  std::vector<std::function<void()>> enablers;
  std::vector<std::function<bool(const QString&)>> enabledTests;

  // The handler bound to the exact name goes first. If there is none, or it answers false, the
  // dispatchers are asked in the order they were added, so a handler can decline and leave the
  // command to them.
  bool handle(const QString& name) {
    auto it = handlers.find(name.toLower());
    if (it != handlers.end() && it->second && it->second()) return true;
    // Copies: a handler may bind or unbind while it runs.
    const auto ds = dispatchers;
    for (const auto& d : ds)
      if (d && d(name)) return true;
    return false;
  }
};

// Allocated once and never deleted, so it stays valid while other static objects are torn down at
// exit.
Bindings& appBindings() {
  static Bindings* b = new Bindings;
  return *b;
}

Bindings* bindingsOf(QObject* owner, bool create) {
  if (!owner) return &appBindings();
  // Bindings has no Q_OBJECT of its own, so the search tells it from other children by the object
  // name alone; no other direct child may use that name. Searching direct children only keeps a
  // window from picking up the bindings of a control inside it.
  auto* b = owner->findChild<Bindings*>(QStringLiteral("zvMenuBindings"), Qt::FindDirectChildrenOnly);
  if (!b && create) {
    b = new Bindings(owner);
    b->setObjectName(QStringLiteral("zvMenuBindings"));
  }
  return b;
}

// The owners a command is offered to, in order: the focused control and its
// parents inside the front window (nearest first), the window, the
// application. Owners without bindings are left out.
std::vector<Bindings*> chain(QWidget* front, QWidget** focusOut) {
  std::vector<Bindings*> out;
  QWidget* focus = QApplication::focusWidget();
  // A focused widget in another window, such as a popup, must not receive commands meant for the
  // front window.
  if (!front || !focus || focus->window() != front) focus = nullptr;
  if (focusOut) *focusOut = focus;
  for (QWidget* w = focus; w && w != front; w = w->parentWidget())
    if (Bindings* b = bindingsOf(w, false)) out.push_back(b);
  if (front)
    if (Bindings* b = bindingsOf(front, false)) out.push_back(b);
  // Added even when it holds no bindings, so the result is never empty and its last entry is the
  // application's; Deliver counts on both.
  out.push_back(&appBindings());
  return out;
}

// ---- the text field service: the editing commands of a focused text field

enum class EditCmd { None, Undo, Cut, Copy, Paste, Clear, SelectAll };

// Any item name may be passed: one that is no editing command gives None, which textFieldCommand
// refuses.
EditCmd editCmd(const QString& name) {
  if (Is(name, Name::EditUndo)) return EditCmd::Undo;
  if (Is(name, Name::EditCut)) return EditCmd::Cut;
  if (Is(name, Name::EditCopy)) return EditCmd::Copy;
  if (Is(name, Name::EditPaste)) return EditCmd::Paste;
  if (Is(name, Name::EditClear)) return EditCmd::Clear;
  if (Is(name, Name::EditSelectAll)) return EditCmd::SelectAll;
  return EditCmd::None;
}

bool clipboardHasText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && data->hasText() && !data->text().isEmpty();
}

QLineEdit* lineEditOf(QWidget* w) {
  if (auto* le = qobject_cast<QLineEdit*>(w)) return le;
  // A spin box edits its text in a QLineEdit child, so the commands have to be applied to that
  // child.
  if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) return sb->findChild<QLineEdit*>();
  return nullptr;
}

// Whether the focused field can do the command now; with `run`, does it.
bool textFieldCommand(QWidget* focus, EditCmd cmd, bool run) {
  if (cmd == EditCmd::None || !focus) return false;
  if (QLineEdit* le = lineEditOf(focus)) {
    const bool ro = le->isReadOnly();
    switch (cmd) {
      case EditCmd::Undo:
        if (ro || !le->isUndoAvailable()) return false;
        if (run) le->undo();
        return true;
      case EditCmd::Cut:
        // Cut and Copy need the normal echo mode, so the text of a password field never reaches
        // the clipboard.
        if (ro || !le->hasSelectedText() || le->echoMode() != QLineEdit::Normal) return false;
        if (run) le->cut();
        return true;
      case EditCmd::Copy:
        if (!le->hasSelectedText() || le->echoMode() != QLineEdit::Normal) return false;
        if (run) le->copy();
        return true;
      case EditCmd::Paste:
        if (ro || !clipboardHasText()) return false;
        if (run) le->paste();
        return true;
      case EditCmd::Clear:
        if (ro || !le->hasSelectedText()) return false;
        // With a selection, del() removes just that; without one it would delete the character
        // after the cursor, hence the test above.
        if (run) le->del();
        return true;
      case EditCmd::SelectAll:
        if (le->text().isEmpty()) return false;
        if (run) le->selectAll();
        return true;
      case EditCmd::None: return false;
    }
  }
  // A generic lambda, because QTextEdit and QPlainTextEdit offer the same editing methods but
  // share no base class that declares them.
  auto textOp = [&](auto* e) {
    const bool ro = e->isReadOnly();
    const bool sel = e->textCursor().hasSelection();
    switch (cmd) {
      case EditCmd::Undo:
        if (ro || !e->document()->isUndoAvailable()) return false;
        if (run) e->undo();
        return true;
      case EditCmd::Cut:
        if (ro || !sel) return false;
        if (run) e->cut();
        return true;
      case EditCmd::Copy:
        if (!sel) return false;
        if (run) e->copy();
        return true;
      case EditCmd::Paste:
        if (ro || !e->canPaste()) return false;
        if (run) e->paste();
        return true;
      case EditCmd::Clear:
        if (ro || !sel) return false;
        // textCursor() returns a copy, but removing text through it still changes the edit's
        // document.
        if (run) e->textCursor().removeSelectedText();
        return true;
      case EditCmd::SelectAll:
        if (e->document()->isEmpty()) return false;
        if (run) e->selectAll();
        return true;
      case EditCmd::None: return false;
    }
    return false;
  };
  if (auto* te = qobject_cast<QTextEdit*>(focus)) return textOp(te);
  if (auto* pe = qobject_cast<QPlainTextEdit*>(focus)) return textOp(pe);
  return false;
}

}  // namespace

void AddHandler(QObject* owner, const QString& name, Handler handler) {
  // The name is lowered here and again in handle(), which is what makes the lookup case-blind.
  bindingsOf(owner, true)->handlers[name.toLower()] = std::move(handler);
}

void AddDispatcher(QObject* owner, std::function<bool(const QString&)> handle) {
  bindingsOf(owner, true)->dispatchers.push_back(std::move(handle));
}

void AddEnabler(QObject* owner, std::function<void()> enable) {
  bindingsOf(owner, true)->enablers.push_back(std::move(enable));
}

void AddEnabledTest(QObject* owner, std::function<bool(const QString&)> isEnabled) {
  bindingsOf(owner, true)->enabledTests.push_back(std::move(isEnabled));
}

void RemoveBindings(QObject* owner) {
  if (!owner) {
    // The shared object is emptied rather than deleted, because appBindings() keeps returning the
    // same pointer.
    Bindings& b = appBindings();
    b.handlers.clear();
    b.dispatchers.clear();
    b.enablers.clear();
    b.enabledTests.clear();
    return;
  }
  // Deleting null does nothing, so an owner without bindings is fine. A delivery or enabling pass
  // under way holds QPointers and skips the deleted object.
  delete bindingsOf(owner, false);
}

QWidget* FrontWindow() {
  QWidget* active = QApplication::activeWindow();
  // An active popup does not count as the front window; the search then falls to the first window
  // in front-to-back order that is visible and not minimized.
  if (active && active->windowType() != Qt::Popup) return active;
  for (QWidget* w : UI::WindowsFrontToBack())
    if (w->isVisible() && !w->isMinimized()) return w;
  return nullptr;
}

bool Deliver(const QString& name) {
  QWidget* front = FrontWindow();
  QWidget* focus = nullptr;
  const std::vector<Bindings*> owners = chain(front, &focus);
  QPointer<QWidget> frontGuard(front);
  // The focused control and its parents first (all but the window and the
  // application), then the text field service, then the window, then the
  // application.
  const size_t controls = owners.size() - 1 - ((front && bindingsOf(front, false)) ? 1 : 0);
  // A handler may close a window or delete a control and still answer false; the bindings that
  // went with it then read as null and are passed over.
  std::vector<QPointer<Bindings>> guarded(owners.begin(), owners.end());
  for (size_t i = 0; i < controls; ++i)
    if (guarded[i] && guarded[i]->handle(name)) return true;
  if (focus && textFieldCommand(focus, editCmd(name), true)) return true;
  for (size_t i = controls; i < guarded.size(); ++i)
    if (guarded[i] && guarded[i]->handle(name)) return true;
  return false;
}

void Choose(QAction* item) {
  if (!item) return;
  QPointer<QAction> guard(item);
  // An own action that answers true ends the delivery; the kinds whose
  // action answers false (Check for Updates…) go on to the name handlers.
  if (BarExists() && Bar().RunOwnAction(item)) return;
  // The own action may have deleted the item, so the guard is checked before its name is read.
  if (!guard || item->objectName().isEmpty()) return;
  Deliver(item->objectName());
}

void EnablingPass() {
  if (!BarExists()) return;
  MenuBar& bar = Bar();
  const QList<QAction*> items = bar.AllItems();
  QWidget* front = FrontWindow();
  QWidget* focus = nullptr;
  const std::vector<Bindings*> owners = chain(front, &focus);
  for (QAction* a : items) {
    if (a->isSeparator()) continue;
    // Menu titles stay enabled so every menu opens.
    const bool title = bar.Menus().contains(a->menu()) && a->menu()->menuAction() == a;
    // Every item is reset first, because the steps below only add to the enabled set; an item
    // enabled for the previous window or focus would otherwise stay enabled.
    a->setEnabled(title || AutoEnable(a));
  }
  // The application first, then the window, then the focused control: each
  // only enables.
  std::vector<QPointer<Bindings>> guarded(owners.rbegin(), owners.rend());
  // The order among owners does not decide whether an item ends up enabled, but where two hooks
  // set the same text or check mark, the one nearest the focus runs last and wins.
  for (const QPointer<Bindings>& b : guarded) {
    if (!b) continue;
    const auto enablers = b->enablers;
    for (const auto& e : enablers)
      if (e) e();
    // Read after this owner's enablers have run. The tests are asked only about items still
    // disabled, and the first that accepts the name settles it.
    const auto tests = b->enabledTests;
    if (!tests.empty())
      for (QAction* a : items)
        if (!a->isSeparator() && !a->isEnabled())
          for (const auto& t : tests)
            if (t && t(a->objectName())) {
              a->setEnabled(true);
              break;
            }
  }
  // Passing false only asks whether the field could do the command, so nothing is edited here.
  // Separators need no check of their own, as a name that is no editing command is refused.
  if (focus)
    for (QAction* a : items)
      if (!a->isEnabled() && textFieldCommand(focus, editCmd(a->objectName()), false)) a->setEnabled(true);
  if (WindowsMenu* wm = bar.windowsMenu()) wm->EnableMenu();
}

// Not a plain query: it runs every enabling hook in the chain and updates the real items. The
// answer is false when the bar is not built or has no item of that name.
bool IsEnabledNow(const QString& name) {
  EnablingPass();
  QAction* a = Find(name);
  return a && a->isEnabled();
}

}  // namespace Menu
