/*
 * Builds the About box in a fixed order. The constructor lays out its labels at their designed
 * places, open() fills in the icon and the version texts, and fitToFont() then measures the
 * finished texts and sets the final size. Instance() and ShowInstance() share gAbout, through
 * which the one window is found again or made anew.
 */
#include "ui/AboutWin.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/Tr.h"
#include "ui/ControlGeometry.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "fs/pictures/MacIcon.h"
#include "ui/ShowURLText.h"
#include "ui/WindowUtilities.h"
#include "zv/Version.h"

namespace {
// Becomes null by itself when the window is destroyed, which WA_DeleteOnClose brings about after
// closing, so Instance() never holds on to a deleted window.
QPointer<AboutWin> gAbout;

// `pixelSize`: at the designed font (0: the application font's size).
QLabel* makeLabel(QWidget* parent, const QString& text, QRect geometry, int pixelSize, bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(geometry);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  l->setWordWrap(true);
  QFont f = l->font();
  if (pixelSize > 0) f.setPixelSize(UITools::ScaledToFont(pixelSize));
  f.setBold(bold);
  l->setFont(f);
  QPalette p = l->palette();
  // Black whatever the desktop's palette, because the window's background is set to white; a dark
  // theme's light text would vanish on it.
  p.setColor(QPalette::WindowText, Qt::black);
  l->setPalette(p);
  return l;
}
}  // namespace

QStringList AboutWin::IconCandidates() {
  const QString share = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvane/");
  return {share + QStringLiteral("Zelvane.icns"), share + QStringLiteral("Zelvane.png")};
}

AboutWin::AboutWin() : QWidget(nullptr, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  // CustomizeWindowHint turns off the default title bar buttons, so only the title and the close
  // button are asked for.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Tr::About_Zelvane());
  setFixedSize(294, 440);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);

  credits = makeLabel(this,
                      QStringLiteral("Everyone who tried the early versions\nand told us what went wrong\n\n"
                                     "The translators\n\nThe Qt, libplist and GoogleTest developers"),
                      QRect(20, 167, 254, 188), 11);
  Label1 = makeLabel(this, Tr::Zelvane(), QRect(20, 86, 254, 20), 0, true);
  versionLbl = makeLabel(this, QString(), QRect(20, 106, 254, 20), 11);
  Label3 = new ShowURLText(QStringLiteral("zelvane.example.org"), Tr::website(), this);
  Label3->setGeometry(20, 408, 254, 20);
  Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label3->setWordWrap(true);  // as every text here: measured by its wrapped height
  {
    QFont f = Label3->font();
    f.setPixelSize(UITools::ScaledToFont(11));
    Label3->setFont(f);
  }
  appIcon = new QLabel(this);
  appIcon->setGeometry(115, 14, 64, 64);
  appIcon->setFocusPolicy(Qt::NoFocus);
  veskLbl = makeLabel(this, QStringLiteral("Made with C++ and Qt"), QRect(20, 357, 254, 20), 11);
  Label5 =
      makeLabel(this, QStringLiteral("Property lists read and written with libplist"), QRect(20, 374, 254, 20), 11);
  thanksLbl = makeLabel(this, Tr::ManyThanksTo(), QRect(20, 139, 254, 20), 11);

  // File > Close (Ctrl+W) closes the window while it is in front.
  Menu::AddHandler(this, Menu::Name::FileClose, [this] { return FileClose(); });
  // open() must come first: it sets the version texts, and fitToFont() measures the texts as they
  // stand.
  open();
  fitToFont();
}

void AboutWin::fitToFont() {
  // At the designed font the designed box: 294 x 440, the texts 254 wide
  // from x 20 at their designed tops. At another font the box widens to hold
  // each line of its texts, as far as its screen has room (the texts wrap
  // where it has not); a text grows to its lines' height, keeping clear of
  // the next one, and what lies below moves down by as much.
  struct Placed {
    QLabel* label;
    int top, height;
  };
  const Placed design[] = {{Label1, 86, 20},   {versionLbl, 106, 20}, {thanksLbl, 139, 20}, {credits, 167, 188},
                           {veskLbl, 357, 20}, {Label5, 374, 20},     {Label3, 408, 20}};
  constexpr int kMargin = 20, kWidth = 294, kHeight = 440, kIcon = 64;
  int inner = kWidth - 2 * kMargin;
  for (const Placed& p : design) {
    const QFontMetricsF metrics(p.label->font());
    // Each line is measured by itself, since a text with line breaks needs only the width of its
    // longest line.
    for (const QString& line : p.label->text().split(QLatin1Char('\n')))
      inner = std::max(inner, int(std::ceil(metrics.horizontalAdvance(line))));
  }
  const QSize room = WindowUtilities::RoomOnScreen(this);
  // The screen's room sets the limit, less both margins: 240 gives 200. An empty size sets no
  // limit, and the width stays at least 1.
  if (!room.isEmpty()) inner = std::max(1, std::min(inner, room.width() - 2 * kMargin));
  int shift = 0, clearOf = 0;
  // The labels go from top to bottom, as each one's place depends on the growth of those above.
  for (const Placed& p : design) {
    const int top = std::max(p.top + shift, clearOf);
    const int height = std::max(p.height, p.label->heightForWidth(inner));
    p.label->setGeometry(kMargin, top, inner, height);
    // The total moved so far, carried on to the next label. If versionLbl grows from 20 to 36,
    // shift is 16 and thanksLbl goes from 139 to 155.
    shift = top - p.top + height - p.height;
    // Matters where designed boxes overlap: veskLbl ends at 377, Label5 starts at 374. If veskLbl
    // grows to 36 with no earlier shift, Label5 goes to 393, not 390. With no growth it is 0,
    // which leaves the designed overlap alone.
    clearOf = height > p.height ? top + height : 0;
  }
  // Centred in the new width; at the designed 294 this gives x 115, as in the constructor.
  appIcon->move((inner + 2 * kMargin - kIcon) / 2, appIcon->y());
  setFixedSize(inner + 2 * kMargin, kHeight + shift);
}

void AboutWin::open() {
  QString iconFile;
  for (const QString& candidate : IconCandidates())
    if (QFile::exists(candidate)) {
      iconFile = candidate;
      break;
    }
  const QByteArray path = QFile::encodeName(iconFile);
  MacIcon::Ptr icon;
  if (iconFile.isEmpty()) {
    icon = MacIcon::Generic(0);
  } else if (iconFile.endsWith(QLatin1String(".png"))) {
    // The icon as installed with the desktop entry: a plain picture.
    const QImage image(iconFile);
    icon = image.isNull() ? MacIcon::Generic(0) : MacIcon::NewIconFromNSImage(image, 0);
  } else {
    icon = MacIcon::NewIconFromicnsFile(FolderItem(path.toStdString()), 0);
  }
  // The size is set before the picture is taken, and again on the generic icon below, which is a
  // new object.
  icon->SetSize(appIcon->height());
  QImage picture = icon->AsPicture();
  // Second fallback, for an icon that was made but yields no picture.
  if (picture.isNull()) {
    icon = MacIcon::Generic(0);
    icon->SetSize(appIcon->height());
    picture = icon->AsPicture();
  }
  appIcon->setPixmap(QPixmap::fromImage(picture));
  versionLbl->setText(QStringLiteral("v") + QStringLiteral(ZV_SHORT_VERSION));
  // Appends the version of Qt running now to the label's text, so a second call would add it
  // twice; the constructor calls open() once.
  veskLbl->setText(veskLbl->text() + QLatin1Char(' ') + QString::fromLatin1(qVersion()));
}

AboutWin* AboutWin::Instance() {
  if (!gAbout) {
    gAbout = new AboutWin;
    gAbout->show();
  }
  return gAbout;
}

void AboutWin::ShowInstance() {
  AboutWin* w = Instance();
  w->show();
  w->raise();
  w->activateWindow();
}

bool AboutWin::FileClose() {
  close();
  return true;
}
