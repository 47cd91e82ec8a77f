// A second X client for the drag tests: one window at the position given
// (x y) that takes a drop of files. It prints "ready" once it is on screen,
// "over" each time a drag over it is accepted, then, on the drop, each
// dropped URI on a line of its own and "dropped", and exits. The data is
// read from the drag's owner only when the drop comes, as a file manager
// does.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Target : public QWidget {
 public:
  Target() { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override {
    e->acceptProposedAction();
    say("over");
  }
  void dropEvent(QDropEvent* e) override {
    for (const QUrl& url : e->mimeData()->urls()) say(url.toEncoded());
    say("dropped");
    e->acceptProposedAction();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
  void paintEvent(QPaintEvent*) override {
    if (mReady) return;
    mReady = true;
    say("ready");
  }

 private:
  bool mReady = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  Target w;
  w.setWindowTitle(QStringLiteral("drop target"));
  w.setGeometry(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt(), 300, 300);
  w.show();
  return app.exec();
}
