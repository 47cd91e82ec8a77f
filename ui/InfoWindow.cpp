#include "ui/InfoWindow.h"

#include <QAction>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/ControlGeometry.h"
#include "ui/FlowControls.h"

InfoWindow::InfoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // File > Close (Ctrl+W) closes the window while it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
}

void InfoWindow::PlaceAtTopRight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  setGeometry(avail.x() + avail.width() - width() - 30, avail.y() + 30, width(), height());
}

bool InfoWindow::FileClose() {
  close();
  return true;
}

void InfoWindow::AdjustLabelHeight(QLabel* label) {
  if (!label) return;
  QFont f;  // the label's family and size only
  f.setFamily(label->font().family());
  if (label->font().pixelSize() > 0)
    f.setPixelSize(label->font().pixelSize());
  else
    f.setPointSizeF(label->font().pointSizeF());
  const QRectF box = QFontMetricsF(f).boundingRect(QRectF(0, 0, label->width(), 1e6),
                                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
  const int needed = FlowMeasure::ToInt(box.height() * 1.15);
  UITools::Resize(this, width(), height() + needed - label->height());
}

// ---- the rate prompt

namespace {
QPointer<PleaseRateThisAppWin> gRatePrompt;
bool gRateShownThisRun = false;
}  // namespace

PleaseRateThisAppWin::PleaseRateThisAppWin() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Tr::RateThisAppTitle());
  setFixedSize(503, 148);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);

  QString text = Tr::RateThisApp();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  Label2 = new QLabel(text, this);
  Label2->setGeometry(20, 14, 463, 84);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  UITools::SetLocks(Label2, UITools::LockLeft | UITools::LockTop | UITools::LockRight | UITools::LockBottom);

  auto makeButton = [this](const QString& caption, int left, unsigned locks) {
    auto* b = new QPushButton(caption, this);
    b->setGeometry(left, 110, 139, 22);
    b->setFocusPolicy(Qt::NoFocus);
    UITools::SetLocks(b, locks);
    return b;  // a click does nothing: the user closes the prompt
  };
  rateNowBut = makeButton(Tr::RateNowButton(), 344, UITools::LockRight | UITools::LockBottom);
  doNotRateBut = makeButton(Tr::RateNeverButton(), 20, UITools::LockLeft | UITools::LockBottom);
  maybeLaterBut = makeButton(Tr::RateLaterButton(), 182, UITools::LockLeft | UITools::LockBottom);
  setTabOrder(doNotRateBut, maybeLaterBut);
  setTabOrder(maybeLaterBut, rateNowBut);
  UITools::EnableEdgeLocking(this);
  PlaceAtTopRight();
}

PleaseRateThisAppWin* PleaseRateThisAppWin::Instance() {
  if (!gRatePrompt) gRatePrompt = new PleaseRateThisAppWin;
  return gRatePrompt;
}

bool PleaseRateThisAppWin::ShowIfInTestMode() {
  if (gRateShownThisRun || !App::Prefs().Value(PrefKey::LocalizationTestMode).ToBool(false)) return false;
  gRateShownThisRun = true;
  Instance()->show();
  return true;
}
