/*
 * Lays out, paints and hit-tests a strip of toggle groups, and turns clicks and pop-up choices
 * into selection changes and signals. Groups are found by name and items by title or tag, while
 * the pointer code works with indices kept in mHover. Painting is also where a self-resizing bar
 * picks its group states, so the setters only call update(), and HitTest reads the states the last
 * paint left. A press records the hit and the release acts on it, either directly on an item or
 * through showPopup, whose choice comes back later to popupChosen. Painting and hit-testing repeat
 * the same steps in designed pixels and have to be changed together.
 */
#include "ui/QvScopeBar.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/ControlGeometry.h"

namespace {

// An item without a tag, or whose tag reads as an empty string, matches nothing, so a search with
// an invalid tag does not pick up the untagged items.
bool tagMatches(const QVariant& itemTag, const QVariant& tag) {
  if (!itemTag.isValid() || itemTag.toString().isEmpty()) return false;
  return itemTag == tag;
}

}  // namespace

QvScopeBar::QvScopeBar(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves arrive only while a button is held, and no item would light up under a
  // resting pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::NoFocus);
}

QvScopeBar::~QvScopeBar() {
  // mPopup is a QPointer, null again once a closed menu has deleted itself, so only a menu that
  // still exists is scheduled here.
  if (mPopup) mPopup->deleteLater();
}

QSize QvScopeBar::sizeHint() const {
  const double font = UITools::FontScale();
  return QSize(int(std::ceil(RequiredWidthForCurrentGroupConfiguration() * font)),
               int(std::ceil((OverrideHeight > 0 ? OverrideHeight : 26) * font)));
}

double QvScopeBar::Scale() const {
  const double font = UITools::FontScale();
  if (!mSmartResize) return font;
  // Every title and pop-up whole: a pop-up is drawn 5 pixels wider than its
  // group's width. Never below the design: a bar narrower than that
  // collapses its groups.
  const int titled = TitledWidth() + 5;
  // The lower bound is the smaller of the font scale and 1, so a small font still shrinks the bar.
  // With font 1.5 and titled 300, a width of 360 gives 1.2, and a width of 200 gives 1 rather than
  // 0.67. The 5 added above also keeps the divisor from being zero.
  return mGroups.empty() ? font : std::max(std::min(font, 1.0), std::min(font, width() / double(titled)));
}

int QvScopeBar::bandHeight() const {
  // Without an override the band fills the widget, so its designed height is the real one divided
  // by the scale: 39 pixels at 1.5 make 26.
  return OverrideHeight > 0 ? OverrideHeight : int(std::lround(height() / Scale()));
}

double QvScopeBar::bandTop(double scale) const {
  // The result is in widget pixels, not designed ones: an override of 20 at scale 1.5 in a height
  // of 39 starts 4.5 down.
  return OverrideHeight > 0 ? std::max(0.0, (height() - OverrideHeight * scale) / 2.0) : 0.0;
}

void QvScopeBar::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The application font sets the scale: the bar's size hint changes with it.
  if (e->type() == QEvent::FontChange) updateGeometry();
}

void QvScopeBar::SetSmartResize(bool on) {
  mSmartResize = on;
  update();
}

QvScopeBarGroup* QvScopeBar::Group(const QString& name) const {
  for (const auto& g : mGroups)
    if (g->Name == name) return g.get();
  return nullptr;
}

void QvScopeBar::AppendGroup(const QString& name, int mode, const QString& title) {
  // The name is the key for every later lookup, so an empty or repeated one is ignored.
  if (name.isEmpty() || Group(name)) return;
  auto g = std::make_shared<QvScopeBarGroup>(name, mode, title);
  // Copied once here; changing GroupTitleBold later leaves groups already appended as they are.
  g->TitleBold = GroupTitleBold;
  mGroups.push_back(g);
  update();
}

void QvScopeBar::InsertGroup(int index, const QString& name, int mode, const QString& title) {
  // The index has to be that of an existing group, so nothing can be inserted at the end or into
  // an empty bar; AppendGroup serves there.
  if (index < 0 || index > int(mGroups.size()) - 1 || name.isEmpty() || Group(name)) return;
  mGroups.insert(mGroups.begin() + index, std::make_shared<QvScopeBarGroup>(name, mode, title));
  update();
}

void QvScopeBar::RemoveGroup(const QString& name) {
  for (auto it = mGroups.begin(); it != mGroups.end(); ++it)
    if ((*it)->Name == name) {
      mGroups.erase(it);
      // The indices in mHover may now point at another group, so a pending release must not act on
      // them.
      mHover = Hit();
      update();
      return;
    }
}

void QvScopeBar::AppendItem(const QString& groupName, const QvScopeBarItemPtr& item) {
  if (!item || mGroups.empty()) return;
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return;
  // Titles are unique within a group because selection, removal and pop-up choices find items by
  // title.
  for (const auto& it : g->Items)
    if (it->Title == item->Title) return;
  g->Items.push_back(item);
  // The first item of a Mode 0 group is chosen at once, so the group starts with a selection; no
  // signal is raised.
  if (g->Mode == 0 && g->Items.size() == 1) SetItemSelected(item->Title, groupName, true);
  update();
}

void QvScopeBar::InsertItem(const QString& groupName, const QvScopeBarItemPtr& item, int index) {
  if (!item || mGroups.empty() || index < 0) return;
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return;
  for (const auto& it : g->Items)
    if (it->Title == item->Title) return;
  // An index past the last item appends. An empty group always takes this way, so its first item
  // gets the same initial selection.
  if (index > int(g->Items.size()) - 1) {
    AppendItem(groupName, item);
    return;
  }
  g->Items.insert(g->Items.begin() + index, item);
  update();
}

void QvScopeBar::RemoveItem(const QString& itemTitle, const QString& groupName) {
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return;
  for (auto it = g->Items.begin(); it != g->Items.end(); ++it)
    if ((*it)->Title == itemTitle) {
      g->Items.erase(it);
      mHover = Hit();
      update();
      return;
    }
}

std::vector<QvScopeBarItemPtr> QvScopeBar::SelectedItems() const {
  std::vector<QvScopeBarItemPtr> out;
  for (const auto& g : mGroups)
    for (const auto& it : g->Items)
      if (it->Selected()) out.push_back(it);
  return out;
}

void QvScopeBar::SetItemSelected(const QString& itemTitle, const QString& groupName, bool value) {
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return;
  for (const auto& it : g->Items) {
    if (it->Title != itemTitle) continue;
    if (g->Mode == 0) {
      // A Mode 0 choice is cleared only by choosing another item, so a request to switch it off is
      // ignored.
      if (!value) return;
      for (const auto& other : g->Items) other->SetSelected(false);
      it->SetSelected(true);
    } else {
      it->SetSelected(value);
    }
    update();
    return;
  }
}

// Sets `group` only when an item is found, so callers test the returned pointer before using the
// group. The group keeps ownership of the item.
QvScopeBarItem* QvScopeBar::findTagged(const QVariant& tag, const QString& groupName, QvScopeBarGroup** group) const {
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return nullptr;
  for (const auto& it : g->Items)
    if (tagMatches(it->Tag, tag)) {
      *group = g;
      return it.get();
    }
  return nullptr;
}

void QvScopeBar::SetTaggedItemSelected(const QVariant& tag, const QString& groupName, bool value) {
  QvScopeBarGroup* g = nullptr;
  QvScopeBarItem* item = findTagged(tag, groupName, &g);
  if (!item) return;
  if (g->Mode == 0) {
    if (!value) return;
    for (const auto& other : g->Items) other->SetSelected(false);
    item->SetSelected(true);
  } else {
    item->SetSelected(value);
  }
  update();
}

void QvScopeBar::SetTaggedItemIntermediate(const QVariant& tag, const QString& groupName, bool value) {
  QvScopeBarGroup* g = nullptr;
  QvScopeBarItem* item = findTagged(tag, groupName, &g);
  if (!item) return;
  item->SetIntermediateState(value);
  update();
}

int QvScopeBar::RequiredWidthForCurrentGroupConfiguration() const {
  if (mGroups.empty()) return 0;
  int w = 0;
  for (const auto& g : mGroups) w += g->Width(g->State);
  // There is one gap fewer than there are groups: widths 100, 80 and 60 need 240 + 30 = 270.
  return w + kGroupGap * int(mGroups.size() - 1);
}

int QvScopeBar::TitledWidth() const {
  if (mGroups.empty()) return 0;
  int w = 0;
  for (const auto& g : mGroups) w += g->Width(1);
  return w + kGroupGap * int(mGroups.size() - 1);
}

void QvScopeBar::collapseGroup(int index) {
  if (mGroups.empty() || index >= int(mGroups.size())) return;
  auto& g = mGroups[size_t(index)];
  if (g->State > 0) --g->State;
  // Looking at the first group is enough because Resize collapses from last to first: when it
  // reaches State 0, the others are there already.
  mAllGroupsFullyCollapsed = mGroups.front()->State == 0;
}

void QvScopeBar::Resize() {
  if (mGroups.empty()) return;
  // Starting again from full groups lets a widened bar reopen what it had collapsed.
  for (auto& g : mGroups) g->State = 2;
  mAllGroupsFullyCollapsed = false;
  const double room = width() / Scale();
  if (room >= RequiredWidthForCurrentGroupConfiguration()) return;
  int n = int(mGroups.size()) - 1;
  for (;;) {
    collapseGroup(n);
    // After the first group the index wraps to the last. Three groups go 2, 1, 0 to State 1, then
    // 2, 1, 0 to State 0, so the loop ends after six steps at most, even if the bar still does not
    // fit.
    n = n == 0 ? int(mGroups.size()) - 1 : n - 1;
    if (room >= RequiredWidthForCurrentGroupConfiguration() || mAllGroupsFullyCollapsed) break;
  }
}

int QvScopeBar::groupStart(int index) const {
  int s = 0;
  for (int i = 0; i < index; ++i) s += mGroups[size_t(i)]->Width(mGroups[size_t(i)]->State) + kGroupGap;
  return s;
}

void QvScopeBar::paintEvent(QPaintEvent*) {
  QPainter g(this);
  // Drawn at the designed size, magnified.
  const double scale = Scale();
  // The shift comes before the scaling because bandTop is in widget pixels and must not be
  // magnified.
  g.translate(0, bandTop(scale));
  g.scale(scale, scale);
  const int w = int(std::lround(width() / scale)), h = bandHeight();
  if (DrawGradientBackground) g.fillRect(rect(), QColor(0xE8, 0xE8, 0xE8));
  if (HasTopBorder) {
    g.setPen(QColor(0x51, 0x51, 0x51));
    g.drawLine(0, 0, w, 0);
  }
  if (HasBottomBorder) {
    g.setPen(QColor(0xBF, 0xBF, 0xBF));
    g.drawLine(0, h - 1, w, h - 1);
  }
  // Must come before the drawing loop, which reads each group's State.
  if (mSmartResize) Resize();
  int x = 0;
  for (size_t i = 0; i < mGroups.size(); ++i) {
    const QvScopeBarGroup& grp = *mGroups[i];
    const bool hoverGroup = mHover.groupIndex == int(i);
    if (!grp.Items.empty()) {
      if (grp.State == 2) {
        if (!grp.Title.isEmpty()) x += grp.DrawTitleImage(g, x + 5, GroupTitleColor) + 5;
        for (size_t k = 0; k < grp.Items.size(); ++k) {
          const bool hl = hoverGroup && mHover.itemIndex == int(k);
          grp.Items[k]->DrawImage(g, x + 5, 3, hl, DrawGradientBackground);
          x += 5 + grp.Items[k]->Width();
        }
      } else {
        if (grp.State == 1 && !grp.Title.isEmpty()) x += grp.DrawTitleImage(g, x + 5, GroupTitleColor) + 5;
        grp.DrawPopupImage(g, x + 5, 3);
        x += 5 + grp.PopupWidth();
      }
    }
    // Step to the group's nominal end (the pop-up is drawn 5 pixels wider
    // than its width; the zones follow the nominal widths).
    x = groupStart(int(i)) + grp.Width(grp.State);
    const int sepH = OverrideHeight > 0 ? OverrideHeight : h;
    // The line is drawn only between groups, and only if more than the gap is left to the right.
    // It stands 10 pixels into the 15-pixel gap; for a height of 26 it runs from 5 to 20.
    if (i + 1 < mGroups.size() && w - x > kGroupGap) {
      g.setPen(QColor(0x92, 0x92, 0x92));
      const int y1 = int(sepH / 2.0 - 10 + 2), y2 = int(sepH / 2.0 + 10 - 3);
      g.drawLine(x + 10, y1, x + 10, y2);
    }
    x += kGroupGap;
  }
}

QvScopeBar::Hit QvScopeBar::HitTest(int widgetX, int widgetY) const {
  Hit hit;
  if (widgetX < 0 || widgetX > width() || widgetY < 0 || widgetY > height() || mGroups.empty()) return hit;
  // In the design's pixels, as drawn.
  const double scale = Scale();
  // Undoes the painter's transform, shift first and then scale: with scale 1.5 and a band top of
  // 4.5, widget y 12 becomes 5.
  const int x = int(std::floor(widgetX / scale)), y = int(std::floor((widgetY - bandTop(scale)) / scale));
  const int band = bandHeight();
  int s = 0;
  for (size_t i = 0; i < mGroups.size(); ++i) {
    const int w = mGroups[i]->Width(mGroups[i]->State);
    // Both edges count. A first group 100 wide takes 0 to 100, the next starts at 115, and a point
    // between them hits no group.
    if (s <= x && x <= s + w) {
      hit.groupIndex = int(i);
      break;
    }
    s += w + kGroupGap;
  }
  if (hit.groupIndex < 0) return hit;
  const QvScopeBarGroup& g = *mGroups[size_t(hit.groupIndex)];
  // The group stays in the hit without an item or pop-up, so a release there changes nothing.
  if (g.Items.empty() || y < 3 || y > band - 3) return hit;
  int h = groupStart(hit.groupIndex);
  if (g.State == 2) {
    if (!g.Title.isEmpty()) h += 5 + g.TitleWidth();
    for (size_t k = 0; k < g.Items.size(); ++k) {
      const int r = h + 5 + g.Items[k]->Width();
      // On a shared edge the earlier item wins. Untitled items 40 and 30 wide cover 0 to 45 and 45
      // to 80, and x 45 gives the first. A point on the title lies before every zone and hits
      // none.
      if (h <= x && x <= r) {
        hit.itemIndex = int(k);
        return hit;
      }
      h = r;
    }
  } else {
    if (g.State == 1 && !g.Title.isEmpty()) h += g.TitleWidth() + 5;
    if (h <= x && x <= h + g.Width(g.State)) {
      hit.popup = true;
      hit.popupX = h;
    }
  }
  return hit;
}

void QvScopeBar::checkMouse(int x, int y) {
  mHover = HitTest(x, y);
  update();
}

void QvScopeBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  mPressed = true;
  checkMouse(int(e->position().x()), int(e->position().y()));
}

void QvScopeBar::mouseMoveEvent(QMouseEvent* e) {
  const int x = int(e->position().x()), y = int(e->position().y());
  // While the button is held inside the bar the hit is not renewed, so the release acts on what
  // was pressed, even if the pointer has slid to a neighbour.
  if (!mPressed) {
    checkMouse(x, y);
  } else if (x < 0 || x > width() || y < 0 || y > height()) {
    // Dragged out of the bar: the release then does nothing.
    mHover.groupIndex = -1;
    // Moving back in with the button still held does not restore the hit.
    mHover.itemIndex = -1;
    update();
  }
}

void QvScopeBar::leaveEvent(QEvent*) {
  // The release still needs the pressed hit, so it is kept.
  if (mPressed) return;
  mHover = Hit();
  update();
}

void QvScopeBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  mPressed = false;
  const Hit hit = mHover;
  // Groups may have changed since the press, so the stored index is checked again.
  if (hit.groupIndex < 0 || hit.groupIndex >= int(mGroups.size())) return;
  // Shared pointers to the group and item keep both alive through the signals, even if a slot
  // removes them from the bar.
  QvScopeBarGroupPtr g = mGroups[size_t(hit.groupIndex)];
  if (g->State == 2) {
    if (hit.itemIndex < 0 || hit.itemIndex >= int(g->Items.size())) return;
    QvScopeBarItemPtr item = g->Items[size_t(hit.itemIndex)];
    const bool was = item->Selected();
    if (g->Mode == 0) {
      // Clicking the chosen item of a Mode 0 group changes nothing but still raises SelectedItem,
      // with `was` true.
      if (!was) {
        item->SetSelected(true);
        for (const auto& other : g->Items)
          if (other->Title != item->Title) other->SetSelected(false);
      }
    } else if (g->Mode == 1) {
      item->SetSelected(!was);
    }
    update();
    if (item->Selected())
      emit SelectedItem(item.get(), g->Name, was);
    else
      emit DeselectedItem(item.get(), g->Name, was);
  } else if (hit.popup) {
    showPopup(hit.groupIndex, hit.popupX);
  }
}

void QvScopeBar::showPopup(int groupIndex, int popupX) {
  if (groupIndex < 0 || groupIndex >= int(mGroups.size()) || popupX < 0) return;
  QvScopeBarGroupPtr g = mGroups[size_t(groupIndex)];
  if (g->Items.empty()) return;
  if (mPopup) mPopup->deleteLater();
  auto* menu = new QMenu(this);
  mPopup = menu;
  const QString groupName = g->Name;
  for (const auto& it : g->Items) {
    QAction* a = menu->addAction(it->Title);
    a->setCheckable(true);
    a->setChecked(it->Selected());
    if (!it->Icon.isNull())
      a->setIcon(QIcon(it->Icon.height() > 16 ? it->Icon.scaledToHeight(16, Qt::SmoothTransformation) : it->Icon));
    const QString title = it->Title;
    // The lambda holds copies of the names and of the state at opening, not pointers, as the group
    // or item may be gone when the choice arrives.
    const bool checked = it->Selected();
    connect(a, &QAction::triggered, this,
            [this, groupName, title, checked] { popupChosen(groupName, title, checked); });
  }
  // Deferred deletion leaves the menu alive long enough to deliver a choice made as it closes.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  // popupX is in designed pixels and is magnified back: 80 at scale 1.25 opens the menu at widget
  // x 100, level with the bar's top.
  menu->popup(mapToGlobal(QPoint(int(std::lround(popupX * Scale())), 0)));
}

void QvScopeBar::popupChosen(const QString& groupName, const QString& itemTitle, bool checked) {
  QvScopeBarGroup* g = Group(groupName);
  if (!g) return;  // removed while the menu was open
  // Choosing the current item of a Mode 0 group again raises no signal here, unlike a click in a
  // full group.
  if (checked && g->Mode == 0) return;
  QvScopeBarItemPtr item;
  for (const auto& it : g->Items)
    if (it->Title == itemTitle) {
      item = it;
      break;
    }
  if (!item) return;
  // Read afresh, since code may have changed the selection while the menu was open.
  const bool was = item->Selected();
  if (g->Mode == 0) {
    for (const auto& other : g->Items) other->SetSelected(false);
    item->SetSelected(true);
  } else {
    item->SetSelected(!was);
  }
  update();
  if (item->Selected())
    emit SelectedItem(item.get(), groupName, was);
  else
    emit DeselectedItem(item.get(), groupName, was);
}
