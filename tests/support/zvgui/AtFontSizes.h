#pragma once
// A GUI test's steps run at several sizes of the application's font.
//
// GUI thread only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QScopeGuard>
#include <initializer_list>

namespace zvgui {

/// Runs `body(points)` once with the application's font at each of `sizes`
/// points (its family and the rest as they were), each failure traced with
/// the size; the font is put back afterwards. A fatal failure at one size
/// ends the run there.
template <class Body>
void AtFontSizes(std::initializer_list<int> sizes, Body&& body) {
  const QFont saved = QApplication::font();
  const auto restore = qScopeGuard([&saved] { QApplication::setFont(saved); });
  for (int points : sizes) {
    SCOPED_TRACE(testing::Message() << points << " pt");
    QFont font = saved;
    font.setPointSize(points);
    QApplication::setFont(font);
    body(points);
    if (testing::Test::HasFatalFailure()) break;
  }
}

}  // namespace zvgui
