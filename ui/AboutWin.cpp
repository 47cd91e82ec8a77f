#include "ui/AboutWin.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "core/Tr.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "fs/pictures/MacIcon.h"
#include "ui/ShowURLText.h"
#include "zv/Version.h"

namespace {
QPointer<AboutWin> gAbout;

QLabel* makeLabel(QWidget* parent, const QString& text, QRect geometry, int pixelSize, bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(geometry);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QFont f = l->font();
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  f.setBold(bold);
  l->setFont(f);
  QPalette p = l->palette();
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
  credits->setWordWrap(true);
  Label1 = makeLabel(this, Tr::Zelvane(), QRect(20, 86, 254, 20), 0, true);
  versionLbl = makeLabel(this, QString(), QRect(20, 106, 254, 20), 11);
  Label3 = new ShowURLText(QStringLiteral("zelvane.example.org"), Tr::website(), this);
  Label3->setGeometry(20, 408, 254, 20);
  Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  {
    QFont f = Label3->font();
    f.setPixelSize(11);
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
  open();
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
  icon->SetSize(appIcon->height());
  QImage picture = icon->AsPicture();
  if (picture.isNull()) {
    icon = MacIcon::Generic(0);
    icon->SetSize(appIcon->height());
    picture = icon->AsPicture();
  }
  appIcon->setPixmap(QPixmap::fromImage(picture));
  versionLbl->setText(QStringLiteral("v") + QStringLiteral(ZV_SHORT_VERSION));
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
