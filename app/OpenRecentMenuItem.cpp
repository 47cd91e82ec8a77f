/*
 * Carries out a click on a recent-search entry, choosing between opening and clearing by the type
 * of the tag.
 */
#include "app/OpenRecentMenuItem.h"

#include <QApplication>

#include "core/Exceptions.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"

OpenRecentMenuItem::OpenRecentMenuItem(const QString& text, const QVariant& tag, QObject* parent)
    : QAction(parent), mTag(tag) {
  setText(text);
  connect(this, &QAction::triggered, this, [this] { Exceptions::Guard([this] { Event_Action(); }); });
}

bool OpenRecentMenuItem::Event_Action() {
  // The type must match exactly: a path stored as a QString, or a false bool, ends in the beep.
  if (mTag.typeId() == QMetaType::QByteArray) {
    // A file that no longer loads is passed over without a message.
    App::HandleOpenDoc(mTag.toByteArray().toStdString(), true, false);
  } else if (mTag.typeId() == QMetaType::Bool && mTag.toBool()) {
    SaveableSearchInfo::ClearRecents();
  } else {
    QApplication::beep();
  }
  return false;
}
