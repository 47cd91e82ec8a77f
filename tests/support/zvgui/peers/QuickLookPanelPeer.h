#pragma once
// The preview panel's test knobs: a gate every preview job passes on its
// pool thread, the previews dropped for a panel that moved on, what the
// panel shows, its close check.
#include <QPixmap>
#include <QString>
#include <functional>
#include <utility>

#include "core/TestPeer.h"
#include "windows/results/QuickLookPanel.h"

template <>
struct TestPeer<QuickLookPanel> {
  /// Runs at the start of every decoding or rendering job, on its pool
  /// thread (a test holds a job there; null: nothing).
  static void SetPreviewGate(std::function<void()> gate) { QuickLookPanel::SetPreviewGate(std::move(gate)); }
  /// Pictures that came back for a panel that had moved on or closed.
  static int DroppedPreviews() { return QuickLookPanel::DroppedPreviews(); }
  /// The file's name and facts (the info form), the text on show, the
  /// rendered pages of a PDF document.
  static QString InfoText(const QuickLookPanel& p) { return p.InfoText(); }
  static QString TextShown(const QuickLookPanel& p) { return p.TextShown(); }
  static QPixmap PdfShown(const QuickLookPanel& p) { return p.PdfShown(); }
  /// The check that closes the panel once it is no longer active runs; the
  /// panel was active once.
  static bool CloseCheckRunning(const QuickLookPanel& p) { return p.mCloseCheckTimer.isActive(); }
  static bool WasActive(const QuickLookPanel& p) { return p.mWasActive; }
};
