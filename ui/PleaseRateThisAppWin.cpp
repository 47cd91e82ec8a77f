#include "ui/PleaseRateThisAppWin.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "ui/ControlGeometry.h"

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
