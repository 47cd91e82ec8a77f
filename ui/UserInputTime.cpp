// The last input time and the startup id made from it (see the header).
#include "ui/UserInputTime.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QObject>
#include <unistd.h>

namespace UserInputTime {
namespace {

std::uint32_t gLastInputTime = 0;
unsigned gStartupSerial = 0;

class InputTimeFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    Note(*event);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void Watch() {
  QCoreApplication* app = QCoreApplication::instance();
  static bool watching = false;
  if (watching || !app || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  watching = true;
  app->installEventFilter(new InputTimeFilter(app));
}

void Note(const QEvent& event) {
  switch (event.type()) {
    // A shortcut (Ctrl+R) acts before its key press reaches anyone: only
    // the override query sent ahead of it carries that press's time.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      // An event posted by the program itself has no time: it is no proof of
      // input and must not wipe the one kept.
      const auto time = static_cast<std::uint32_t>(static_cast<const QInputEvent&>(event).timestamp());
      if (time != 0) gLastInputTime = time;
      break;
    }
    default: break;
  }
}

std::uint32_t Last() { return gLastInputTime; }

std::string StartupId(std::uint32_t time) {
  if (time == 0) return std::string();
  return "zelvane-" + std::to_string(::getpid()) + "-" + std::to_string(++gStartupSerial) + "_TIME" +
         std::to_string(time);
}

std::string StartupIdForLastInput() { return StartupId(gLastInputTime); }

}  // namespace UserInputTime
