#include "ui/ControlGeometry.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Config.h"
#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "ui/SmallCheckBox.h"
#include "ui/SmallLabel.h"

namespace UITools {

namespace {
constexpr const char* kLocks = "zvLocks";

bool isPagePanel(const QWidget* w) {
  return qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QTabWidget*>(w);
}

// Moves and stretches the children of `control` for a size change of dw x dh.
void followLocks(QWidget* control, int dw, int dh) {
  if (isPagePanel(control) || (dw == 0 && dh == 0)) return;
  for (QObject* o : control->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isWindow()) continue;
    const unsigned locks = Locks(child);
    int left = child->x(), top = child->y(), growW = 0, growH = 0;
    if (locks & LockRight) {
      if (locks & LockLeft)
        growW = dw;
      else
        left += dw;
    }
    if (locks & LockBottom) {
      if (locks & LockTop)
        growH = dh;
      else
        top += dh;
    }
    if (growW || growH) Resize(child, child->width() + growW, child->height() + growH);
    child->move(left, top);
  }
}

// Applies the locks for every size change of its container, measured from
// the size it last saw (so changes made while the window is still hidden,
// whose resize events Qt delivers later without an old size, count too).
class EdgeLocker : public QObject {
 public:
  explicit EdgeLocker(QWidget* container) : QObject(container), mSize(container->size()) {}
  void Seen(QSize size) { mSize = size; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* w = static_cast<QWidget*>(watched);
      const QSize now = w->size();
      if (now != mSize) {
        const QSize delta = now - mSize;
        mSize = now;
        followLocks(w, delta.width(), delta.height());
      }
    }
    return false;
  }

 private:
  QSize mSize;
};

EdgeLocker* lockerOf(QWidget* w) {
  for (QObject* o : w->children())
    if (auto* locker = dynamic_cast<EdgeLocker*>(o)) return locker;
  return nullptr;
}

// The font `w` gets: its own where the marker says keep, the platform's
// standard font of its kind for "" and 0.
void applyFont(QWidget* w, const QString& name, int32_t size) {
  QFont f = w->font();
  const QFont standard = QApplication::font(w);
  if (name != QLatin1String("-")) f.setFamily(name.isEmpty() ? standard.family() : name);
  if (size == 0) {
    if (standard.pixelSize() > 0)
      f.setPixelSize(standard.pixelSize());
    else
      f.setPointSizeF(standard.pointSizeF());
  } else if (size > 0) {
    f.setPixelSize(size);
  }
  // A control that has the font already is left alone: a change of font
  // makes a pop-up menu build its list (a combo box's view), which a new
  // control that inherits the right font has no need of yet.
  if (f == w->font()) return;
  w->setFont(f);
}

bool isTextInput(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// A part of another control (the line edit of a spin box or an editable combo
// box, the viewport of a list) is that control's business.
bool isInnerPart(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (isTextInput(p) || qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractItemView*>(p)) return true;
  return false;
}
}  // namespace

void SetLocks(QWidget* control, unsigned locks) {
  if (control) control->setProperty(kLocks, locks);
}

unsigned Locks(const QWidget* control) {
  if (!control) return 0;
  const QVariant v = control->property(kLocks);
  return v.isValid() ? v.toUInt() : (LockLeft | LockTop);
}

void EnableEdgeLocking(QWidget* container) {
  if (container && !lockerOf(container)) container->installEventFilter(new EdgeLocker(container));
}

int32_t CtrlLeft(const QWidget* w) { return w ? w->x() : 0; }
int32_t CtrlTop(const QWidget* w) { return w ? w->y() : 0; }
int32_t CtrlWidth(const QWidget* w) { return w ? w->width() : 0; }
int32_t CtrlHeight(const QWidget* w) { return w ? w->height() : 0; }
void CtrlSetLeft(QWidget* w, int32_t left) {
  if (w) w->move(left, w->y());
}
void CtrlSetTop(QWidget* w, int32_t top) {
  if (w) w->move(w->x(), top);
}
QWidget* CtrlParent(const QWidget* w) { return w && !w->isWindow() ? w->parentWidget() : nullptr; }

void Resize(QWidget* control, int32_t width, int32_t height) {
  if (!control) return;
  width = std::max(0, width);
  height = std::max(0, height);
  followLocks(control, width - control->width(), height - control->height());
  // An edge locker on the control must not apply the same change again.
  if (EdgeLocker* locker = lockerOf(control)) locker->Seen(QSize(width, height));
  control->resize(width, height);
}

double FontScale() {
  // The size the windows were drawn for: Qt's own standard font.
  constexpr double kDesignedPoints = 9.0;
  const QFont f = QApplication::font();
  double points = f.pointSizeF();
  if (points <= 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    points = f.pixelSize() * 72.0 / (screen ? screen->logicalDotsPerInchY() : 96.0);
  }
  return points > 0 ? points / kDesignedPoints : 1.0;
}

int32_t ScaledToFont(int32_t designed) { return std::max(1, int32_t(std::lround(designed * FontScale()))); }

double StringWidth(const QString& text, const QString& fontName, int32_t size) {
  QFont f = QApplication::font();
  if (!fontName.isEmpty()) f.setFamily(fontName);
  if (size > 0) f.setPixelSize(size);
  return QFontMetricsF(f).horizontalAdvance(text);
}

namespace {

struct TextFonts {
  QString fontName;
  int32_t normalSize, smallSize, inputSize;
  bool enlargeInputs;
  QString listFontName;
  int32_t listFontSize;
};

std::atomic<uint64_t> gControlsGivenFonts{0};

void giveFonts(QWidget* window, const QList<QWidget*>& widgets, const TextFonts& t) {
  for (QWidget* w : widgets) {
    if (w->isWindow() || isInnerPart(w, window)) continue;
    gControlsGivenFonts.fetch_add(1, std::memory_order_relaxed);
    if (isTextInput(w)) {
      applyFont(w, t.fontName, t.inputSize);
      // At a larger font both heights grow by what its line needs more.
      const int small = FontFitHeight(w, 22);
      SwitchControlHeight(w, small, small + 4, t.enlargeInputs);
    } else if (qobject_cast<QLabel*>(w)) {
      applyFont(w, t.fontName, qobject_cast<SmallLabel*>(w) ? t.smallSize : t.normalSize);
    } else if (qobject_cast<QComboBox*>(w)) {
      applyFont(w, t.fontName, t.normalSize);
    } else if (qobject_cast<QCheckBox*>(w)) {
      applyFont(w, t.fontName, qobject_cast<SmallCheckBox*>(w) ? t.smallSize : t.normalSize);
    } else if (qobject_cast<QGroupBox*>(w)) {
      applyFont(w, t.fontName, t.normalSize);
    } else if (qobject_cast<QAbstractItemView*>(w)) {
      applyFont(w, t.listFontName, t.listFontSize);
    } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QTabWidget*>(w)) {
      applyFont(w, t.fontName, t.normalSize);
    }
  }
}

TextFonts FontsFromPrefs() {
  SmartPreferences& prefs = App::Prefs();
  // The small size is stored as it is at the designed font; the small print
  // follows a larger or smaller desktop font as the rest of the text does.
  const auto small = int32_t(prefs.Value(PrefKey::SmallFontSize).ToInt(10));
  return {prefs.Value(PrefKey::DefaultFontName).ToQString(QString()),
          int32_t(prefs.Value(PrefKey::DefaultFontSize).ToInt(0)),
          small > 0 ? ScaledToFont(small) : small,
          int32_t(prefs.Value(PrefKey::InputFontSize).ToInt(0)),
          prefs.Value(PrefKey::EnlargeInputHeight).ToBool(false),
          Config::ListFontName(),
          Config::ListFontSize()};
}

}  // namespace

void SetTextFonts(QWidget* window, const QString& fontName, int32_t normalSize, int32_t smallSize, int32_t inputSize,
                  bool enlargeInputs, const QString& listFontName, int32_t listFontSize) {
  if (!window) return;
  giveFonts(window, window->findChildren<QWidget*>(),
            {fontName, normalSize, smallSize, inputSize, enlargeInputs, listFontName, listFontSize});
}

void SetTextFontsFromPrefs(QWidget* window) {
  if (!window) return;
  giveFonts(window, window->findChildren<QWidget*>(), FontsFromPrefs());
}

void SetTextFontsFromPrefs(QWidget* window, const std::vector<QWidget*>& controls) {
  if (!window) return;
  QList<QWidget*> widgets;
  for (QWidget* c : controls) {
    if (!c) continue;
    widgets << c << c->findChildren<QWidget*>();
  }
  giveFonts(window, widgets, FontsFromPrefs());
}

int32_t FontFitHeight(const QWidget* control, int32_t designed) {
  if (!control) return designed;
  int need = 0;
  if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control)) {
    // The line, a pixel above and below it (as a line edit keeps), and the
    // frame the style draws around a field.
    const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
    need = control->fontMetrics().height() + 2 + 2 * frame;
  } else if (const auto* pop = qobject_cast<const QComboBox*>(control)) {
    // As the pop-up's own hint measures it, without a pass over its items.
    const int line = std::max(int(std::ceil(QFontMetricsF(pop->font()).height())), 14) + 2;
    QStyleOptionComboBox opt;
    opt.initFrom(pop);
    opt.editable = pop->isEditable();
    opt.frame = pop->hasFrame();
    need = pop->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(0, line), pop).height();
  } else {
    need = control->fontMetrics().height() + 8;
  }
  return std::max(designed, need);
}

uint64_t ControlsGivenFonts() { return gControlsGivenFonts.load(std::memory_order_relaxed); }

void SwitchControlHeight(QWidget* control, int32_t small, int32_t large, bool enlarge) {
  if (!control) return;
  const int d = (large - small) / 2;
  if (enlarge && control->height() == small) {
    control->setGeometry(control->x(), control->y() - d, control->width(), large);
  } else if (!enlarge && control->height() != small) {
    control->setGeometry(control->x(), control->y() + d, control->width(), small);
  }
}

}  // namespace UITools
