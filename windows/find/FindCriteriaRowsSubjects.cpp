// The subjects: those a further row may take, a row's subject pop-up (the
// expert rule, Alt), a subject chosen in it, and the add-row button's menu.
#include "windows/find/FindCriteriaRowsInternal.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "ui/FlowBetterPopupMenu.h"
#include "windows/find/FindCriteriaRows.h"

using namespace SearchCriteria;
using namespace FindCriteriaRowsDetail;

// ------------------------------------------------------------------ subjects

std::vector<Subjects> FindCriteriaRows::AvailableSubjects() const {
  std::vector<Subjects> used;
  // Subjects in mReusable never count as used, so they stay on offer however many rows have them.
  // If kName were reusable and the rows used kName and kPath, only kPath would be held back.
  for (const Item* e : mUsedChoices)
    if (e && !Contains(mReusable, e->Subject())) used.push_back(e->Subject());
  std::vector<Subjects> out;
  for (const Item* item : AllChoices())
    if (item && !Contains(used, item->Subject())) out.push_back(item->Subject());
  return out;
}

// Lists the row's currentChoices in its pop-up and selects the row's own subject. Expert subjects
// are listed when withExpert is set, when the expert preference is on, or when one is the row's
// present subject, so that an existing row can still show it. Returns false for a row out of range
// or when no subject could be selected.
bool FindCriteriaRows::UpdateSubjectPopup(int r, bool withExpert) {
  if (r < 0 || r >= int(mRows.size())) return false;
  Row& row = *mRows[size_t(r)];
  const bool expert = App::Prefs().GetBool(PrefKey::ModeExpert, false);
  std::vector<const Item*> listed;
  int selected = -1;
  for (const Item* c : row.currentChoices) {
    if (c->IsExpertOption && !withExpert && !expert && c != row.item) continue;
    // The position counts only what is listed. With choices A, B, C, where B is a hidden expert
    // subject and C is the row's own, selected becomes 1, not 2.
    if (c == row.item && c->Type() != kTypeSeparator) selected = int(listed.size());
    listed.push_back(c);
  }
  Suppress guard(this);
  // Clearing, filling and selecting below would otherwise emit index changes that look like a
  // choice made by the user.
  const QSignalBlocker block(row.subjPop);
  // Every control update asks again; the rows are rebuilt only when they differ.
  if (listed != row.listed || row.subjPop->count() != int(listed.size())) {
    row.subjPop->clear();
    for (const Item* c : listed) {
      // A separator takes up a row of the combo box too, so positions in listed and in the pop-up
      // stay the same.
      if (c->Type() == kTypeSeparator)
        row.subjPop->insertSeparator(row.subjPop->count());
      else
        row.subjPop->addItem(QString::fromStdString(c->SubjName()), int(c->Subject()));
    }
    row.listed = std::move(listed);
  }
  row.subjPop->setCurrentIndex(selected);
  return selected >= 0;
}

// Alt lists the expert subjects for this opening; a later update without it takes them out again,
// except for one chosen meanwhile.
void FindCriteriaRows::SubjectPopupOpening(int r, Qt::KeyboardModifiers modifiers) {
  UpdateSubjectPopup(r, (modifiers & Qt::AltModifier) != 0);
}

void FindCriteriaRows::ChoiceSubjChanged(int r) {
  if (mSuppressUpdates != 0 || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  const QVariant subject = row.subjPop->currentData();
  const Item* next = subject.isValid() ? BySubject(subject.toInt()) : nullptr;
  if (!next) return;
  // The old subject's entry is overwritten in place, which frees that subject for other rows and
  // takes the new one. This has to come before row.item changes, since the old item is the search
  // key.
  auto it = std::find(mUsedChoices.begin(), mUsedChoices.end(), row.item);
  if (it != mUsedChoices.end()) *it = next;
  row.item = next;
  ChoiceSetup(r, next);
  emit controlsUpdateNeeded();
}

// The menu has no parent, so the caller must see to its deletion. Each action carries its subject
// number as data, which the triggered handler turns back into an Item.
QMenu* FindCriteriaRows::MakeAddMenu(Qt::KeyboardModifiers modifiers) const {
  auto* menu = new QMenu(QStringLiteral("choices"));
  menu->setObjectName("addChoiceMenu");
  const bool expert = App::Prefs().GetBool(PrefKey::ModeExpert, false);
  const bool alt = (modifiers & Qt::AltModifier) != 0;
  for (Subjects s : AvailableSubjects()) {
    const Item* item = BySubject(s);
    if (!item) continue;
    if (item->IsExpertOption && !alt && !expert) continue;
    if (item->Type() == kTypeSeparator) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(item->SubjName()));
    a->setData(int(s));
  }
  return menu;
}

void FindCriteriaRows::HandleAddButtonPressed(QWidget* button, Qt::KeyboardModifiers modifiers) {
  // While a document's rows are still being made, a row added here would land in the middle of
  // them.
  if (Building()) return;
  if (modifiers & Qt::ControlModifier) {
    ChoiceAdd(nullptr);
    return;
  }
  if (mAddMenu) mAddMenu->deleteLater();
  QMenu* menu = MakeAddMenu(modifiers);
  mAddMenu = menu;
  QPoint at = QCursor::pos();
  if (button) {
    const QRect frame(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Edges count as inside. From the keyboard (pointer elsewhere) the menu
    // opens over the button's left part.
    const bool inside = at.x() >= frame.left() && at.x() <= frame.left() + frame.width() && at.y() >= frame.top() &&
                        at.y() <= frame.top() + frame.height();
    if (!inside) at = frame.topLeft() + QPoint(20, 10);
  }
  QPointer<FindCriteriaRows> self(this);
  connect(menu, &QMenu::triggered, this, [self](QAction* a) {
    // The menu is open without blocking the event loop, so a document may have begun to load
    // since; hence the second check of Building.
    if (self && !self->Building() && a->data().isValid()) self->ChoiceAdd(BySubject(a->data().toInt()));
  });
  // Deletion waits for the event loop, so an action chosen as the menu hides is still delivered.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(at);
}
