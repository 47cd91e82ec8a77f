#include "ui/URLOpener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include "core/Tr.h"
#include "ui/MessageDialogs.h"
#include "ui/PrintedText.h"

namespace UITools {
namespace {

// A failure reported later than this is the browser's own ending.
constexpr qint64 kLateMs = 20'000;

QString& openCommand() {
  static QString command;
  return command;
}

void tell(const QUrl& url, const QPointer<QWidget>& window) {
  ShowMessageDialog(window.data(), QStringLiteral("stop"), QStringLiteral("*"), QString(), QString(),
                    Tr::OpenURL_Failed_Title().replace("$0", ShownAddress(url)), Tr::OpenURL_Failed_Msg());
}

}  // namespace

QString ShownAddress(const QUrl& url) {
  // An address may come from a server's reply: shown as every name is.
  if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) return PrintedName(url.path());
  return PrintedName(url.toDisplayString());
}

void SetOpenCommandForTesting(const QString& program) { openCommand() = program; }

void OpenURL(const QUrl& url, QWidget* window, std::function<void(bool)> done) {
  QPointer<QWidget> win(window);
  auto finish = [url, win, done](bool opened) {
    if (!opened) tell(url, win);
    if (done) done(opened);
  };
  // No parent: the process outlives every window, and is never killed.
  auto* proc = new QProcess;
  proc->setObjectName(QStringLiteral("URLOpener"));
  proc->setProgram(openCommand().isEmpty() ? QStringLiteral("xdg-open") : openCommand());
  proc->setArguments({url.toString(QUrl::FullyEncoded)});
  proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc->setStandardOutputFile(QProcess::nullDevice());
  proc->setStandardInputFile(QProcess::nullDevice());
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, url, finish](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    proc->deleteLater();
    // Without xdg-open, Qt looks for a browser of its own.
    finish(QDesktopServices::openUrl(url));
  });
  QObject::connect(proc, &QProcess::finished, proc, [proc, started, finish](int code, QProcess::ExitStatus status) {
    proc->deleteLater();
    const bool failed = status != QProcess::NormalExit || code != 0;
    finish(!failed || started->elapsed() > kLateMs);
  });
  proc->start();
}

}  // namespace UITools
