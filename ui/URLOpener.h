#pragma once
// URLOpener: hands a web or mail address to the desktop, and tells the user
// when nothing could open it.
//
// The address goes to xdg-open, whose exit status says whether a browser or
// mail program took it; where xdg-open itself is missing, Qt's own search
// for a browser is tried. When neither works (no browser or mail handler is
// installed) an alert names the address, and its text can be selected and
// copied. Only a failure within the first seconds counts: xdg-open may run
// as long as the browser it started, and a browser that ends badly an hour
// later did open the page.
//
// xdg-open is never killed or waited for: it is deleted when it ends, and at
// quit it is left to run on, with whatever it started.
//
// GUI thread only.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace UITools {

/// Opens `url` with the desktop's handler of its scheme; an alert (on
/// `window`, when given) says so when there is none. `done` (optional) gets
/// whether it opened.
void OpenURL(const QUrl& url, QWidget* window = nullptr, std::function<void(bool opened)> done = {});

/// The address as the alert names it: a mail address without "mailto:",
/// any other address as written; either as UITools::PrintedName shows it.
QString ShownAddress(const QUrl& url);

/// Test seam: the program run instead of xdg-open (empty: xdg-open).
void SetOpenCommandForTesting(const QString& program);

}  // namespace UITools
