#include "ui/PleaseRateThisAppWin.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "ui/ControlGeometry.h"
#include "ui/WindowUtilities.h"

namespace {
constexpr int kMargin = 20;
constexpr int kButtonGap = 23;
constexpr int kStackGap = 8;
QPointer<PleaseRateThisAppWin> gRatePrompt;
bool gRateShownThisRun = false;
}  // namespace

PleaseRateThisAppWin::PleaseRateThisAppWin() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Tr::RateThisAppTitle());
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);

  QString text = Tr::RateThisApp();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  Label2 = new QLabel(text, this);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto makeButton = [this](const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setFocusPolicy(Qt::NoFocus);
    return b;  // a click does nothing: the user closes the prompt
  };
  rateNowBut = makeButton(Tr::RateNowButton());
  doNotRateBut = makeButton(Tr::RateNeverButton());
  maybeLaterBut = makeButton(Tr::RateLaterButton());
  setTabOrder(doNotRateBut, maybeLaterBut);
  setTabOrder(maybeLaterBut, rateNowBut);
  place();
  PlaceAtTopRight();
}

void PleaseRateThisAppWin::place() {
  // At the designed font: 503 x 148, the text 463 x 84 at (20, 14), the
  // three 139 x 22 buttons 23 px apart along the bottom, 16 px above the
  // edge. At a larger font the buttons take their font's line and caption,
  // the text its wrapped height, and the window grows to hold them. On a
  // screen too narrow for that the window takes the screen's width, the
  // text wraps more, and the buttons stand one above the other.
  int buttonWidth = 139;
  int buttonHeight = 22;
  for (QPushButton* b : {doNotRateBut, maybeLaterBut, rateNowBut}) {
    buttonWidth = std::max(buttonWidth, b->sizeHint().width());
    buttonHeight = std::max(buttonHeight, UITools::FontFitHeight(b, 22));
  }
  int width = std::max(503, 2 * kMargin + 3 * buttonWidth + 2 * kButtonGap);
  const QSize room = WindowUtilities::RoomOnScreen(this);
  const bool stacked = !room.isEmpty() && width > room.width();
  if (stacked) {
    width = room.width();
    buttonWidth = std::min(buttonWidth, width - 2 * kMargin);
  }
  const int inner = width - 2 * kMargin;
  const int textHeight = std::max(84, Label2->heightForWidth(inner));
  const int buttons = stacked ? 3 * buttonHeight + 2 * kStackGap : buttonHeight;
  const int height = 14 + textHeight + 12 + buttons + 16;
  setFixedSize(width, height);
  Label2->setGeometry(kMargin, 14, inner, textHeight);
  int top = height - 16 - buttons;
  if (stacked) {
    for (QPushButton* b : {doNotRateBut, maybeLaterBut, rateNowBut}) {
      b->setGeometry(width - kMargin - buttonWidth, top, buttonWidth, buttonHeight);
      top += buttonHeight + kStackGap;
    }
    return;
  }
  doNotRateBut->setGeometry(kMargin, top, buttonWidth, buttonHeight);
  maybeLaterBut->setGeometry(kMargin + buttonWidth + kButtonGap, top, buttonWidth, buttonHeight);
  rateNowBut->setGeometry(width - kMargin - buttonWidth, top, buttonWidth, buttonHeight);
}

bool PleaseRateThisAppWin::event(QEvent* event) {
  const bool handled = InfoWindow::event(event);
  // Once the window manager framed the window its frame is known: sized
  // again for the room that leaves, and moved inside the screen.
  if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && !mFitFramed &&
      frameGeometry() != geometry()) {
    mFitFramed = true;
    place();
    WindowUtilities::FitOnScreen(this);
  }
  return handled;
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
