// Verbs and values: the value control a row's subject and verb call for,
// its help text and the kind of file drop it takes, and the label pop-up's
// rows with their swatches.
#include "windows/find/FindCriteriaRowsInternal.h"

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalBlocker>

#include "core/Tr.h"
#include "ui/BetterEditField.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileDropEditFieldHelper.h"
#include "ui/FlowPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "windows/find/FindCriteriaRows.h"

using namespace SearchCriteria;
using namespace FindCriteriaRowsDetail;

namespace {

// Label swatches, one per label row after the first, made once and shared
// by every find window (images: nothing of them outlives the GUI).
std::vector<QImage>& LabelSwatches() {
  static std::vector<QImage> swatches;
  return swatches;
}

}  // namespace

// ------------------------------------------------------------------ verbs and values

void FindCriteriaRows::fillLabels(Row& row) {
  // Refilling is not a choice by the user, so the pop-up's signals stay blocked until the first
  // row is selected again.
  const QSignalBlocker block(row.objPopup);
  row.objPopup->clear();
  const std::vector<LabelEntry> labels = LabelNamesIndexesAndColors();
  for (const LabelEntry& l : labels) row.objPopup->addItem(QString::fromStdString(l.name), int(l.label));
  row.objPopup->setCurrentIndex(labels.empty() ? -1 : 0);
  // Swatches for every label row after the first, as many as there are.
  std::vector<QImage>& swatches = LabelSwatches();
  for (size_t i = 1; i < labels.size(); ++i) {
    // Row i uses swatch i - 1, and the shared list only grows. With two swatches made, row 3 finds
    // 2 < 3 and adds the third; rows 1 and 2 reuse theirs.
    if (swatches.size() < i) {
      QImage img(12, 12, QImage::Format_RGB32);
      img.fill(QColor::fromRgb(labels[i].color));
      swatches.push_back(img);
    }
    row.objPopup->setItemIcon(int(i), QIcon(QPixmap::fromImage(swatches[i - 1])));
  }
}

// Fits the row to its subject and verb: shows the one value control needed, records its kind,
// fills in a starting value, then sets help and file drops. It depends only on the present
// selection, so it can be run again at any time. A row without a subject is left untouched.
void FindCriteriaRows::ChoiceVerbChanged(int r) {
  if (mSuppressUpdates != 0 || r < 0 || r >= int(mRows.size())) return;
  Row& row = *mRows[size_t(r)];
  const Item* item = row.item;
  if (!item) return;
  const int verb = row.verbPop->ListIndex();
  const ObjTypes kind = item->ObjType();
  // A date subject splits three ways by verb: kWithinPast takes a number and a unit, kIsToday and
  // kIsYesterday take no value, and the others take a date. The remaining flags each test a
  // different object type, so at most one of the five is true.
  const bool withinPast = kind == kObjDate && verb == kWithinPast;
  const bool text = !withinPast && kind == kObjText;
  const bool popup = !withinPast && kind == kObjLabel;
  const bool app = !withinPast && kind == kObjFileItem;
  const bool date = !withinPast && kind == kObjDate && verb != kIsToday && verb != kIsYesterday;
  {
    Suppress guard(this);
    // A row may have no date picker yet, so dateOf has to run before row.objDate is used further
    // down, and the other branches test it for null.
    if (date)
      dateOf(row)->show();
    else if (row.objDate)
      row.objDate->hide();
    row.objText->setVisible(text);
    row.objNum->setVisible(withinPast);
    row.objTimeUnit->setVisible(withinPast);
    row.objPopup->setVisible(popup);
    row.objFileBut->setVisible(app);
  }
  // putObject chooses the control to fill by this kind, so the verb must be settled before a saved
  // value is put in.
  row.kind = withinPast ? ValueKind::Count
             : date     ? ValueKind::Date
             : text     ? ValueKind::Text
             : popup    ? ValueKind::Popup
             : app      ? ValueKind::App
                        : ValueKind::None;
  // Changing the verb forgets an earlier damaged mark. fillRow therefore selects the verb first
  // and lets putObject set the mark afterwards.
  row.damaged = false;
  // An empty field, "abc" and "0" all read as 0 and become 5, while "12 x" reads as 12 and is
  // kept.
  if (withinPast && LeadingNumber(row.objNum->text()) == 0) {
    const QSignalBlocker block(row.objNum);
    row.objNum->setText(QStringLiteral("5"));
  }
  // The refill goes back to the first label, so a saved label has to be selected after this.
  if (popup) fillLabels(row);

  QWidget* target = nullptr;
  QString help;
  auto drop = FileDropEditFieldHelper::None;
  const Subjects subj = item->Subject();
  if (date) {
    target = row.objDate;
    // A picker still showing the unset year starts at the current time; a date already set
    // survives a change of verb.
    if (row.objDate->date().year() == kUnsetYear) {
      const QSignalBlocker block(row.objDate);
      row.objDate->SetValue(QDateTime::currentDateTime());
    }
    // Date subjects other than kCreationDate take the modification date of a dropped file.
    drop = subj == kCreationDate ? FileDropEditFieldHelper::CreationDate : FileDropEditFieldHelper::ModificationDate;
  } else if (text) {
    target = row.objText;
    switch (subj) {
      case kName:
        drop = FileDropEditFieldHelper::Name;
        switch (verb) {
          case kContainsExactly: help = Tr::Helptext_NameContains(); break;
          case kContainsWords: help = Tr::Helptext_NameContainsWords(); break;
          case kMatchesPattern:
            help = Tr::Helptext_NameMatchesPatternPart1() + "\n\n" + Tr::Helptext_NameMatchesPatternPart2();
            break;
          case kContainsEitherOf:
          case kEndsInEitherOf: help = Tr::Helptext_NameEither(); break;
          case kContains: help = Tr::Helptext_NameContainsFragments(); break;
          // Other name verbs have no help text but still take file drops, as drop is set before
          // the verb is looked at.
          default: break;
        }
        break;
      case kPath:
        help = Tr::Helptext_Path();
        drop = FileDropEditFieldHelper::Path;
        break;
      case kFolderNames:
        help = Tr::Helptext_EnclosingFolder();
        drop = FileDropEditFieldHelper::Name;
        break;
      case kFileContent: help = Tr::Helptext_FileContent(); break;
      case kFileSize:
        help = Tr::Helptext_SizeField();
        drop = FileDropEditFieldHelper::FileSize;
        break;
      case kResourceSize:
        help = Tr::Helptext_SizeField();
        drop = FileDropEditFieldHelper::ResourceSize;
        break;
      case kFileTypeCode:
        help = Tr::Helptext_FileTypeCode();
        drop = FileDropEditFieldHelper::TypeCode;
        break;
      case kCreatorCode:
        help = Tr::Helptext_CreatorCode();
        drop = FileDropEditFieldHelper::CreatorCode;
        break;
      case kOwnerID: drop = FileDropEditFieldHelper::OwnerID; break;
      case kGroupID: drop = FileDropEditFieldHelper::GroupID; break;
      case kLimitFolderDepth: help = Tr::Helptext_FolderDepth(); break;
      case kLimitAmount: help = Tr::Helptext_LimitResultsAmount(); break;
      default: break;
    }
  } else if (popup) {
    target = row.objPopup;
    if (subj == kLabel) {
      help = Tr::Helptext_FindByLabel();
      drop = FileDropEditFieldHelper::Label;
    }
  } else if (app) {
    target = row.objFileBut;
    if (subj == kPassResults) {
      help = Tr::Helptext_PassResultsToAppPart1() + "\n" + Tr::Helptext_PassResultsToAppPart2();
      drop = FileDropEditFieldHelper::Application;
    }
  }
  if (target) target->setToolTip(help);
  // The text field gets the tip even while hidden. For a row without a target help is empty, which
  // clears the tip left by an earlier subject.
  if (target != row.objText) row.objText->setToolTip(help);
  row.help = help;

  // The drop helper serves the control on show, when its kind takes files.
  row.objText->setAcceptDrops(false);
  // Drops are turned off on every control first, so that one shown for an earlier verb does not go
  // on taking files.
  row.objNum->setAcceptDrops(false);
  if (row.objDate) row.objDate->setAcceptDrops(false);
  row.objPopup->setAcceptDrops(false);
  row.objFileBut->setAcceptDrops(false);
  if (target && drop != FileDropEditFieldHelper::None) {
    row.dropHelper->SetDropType(drop, target);
    row.dropHelper->SetEnabled(true);
  } else {
    // Reached by number rows, rows without a value, and subjects with no drop type such as
    // kFileContent. The null target detaches the helper from the control it served before.
    row.dropHelper->SetDropType(FileDropEditFieldHelper::None, nullptr);
    row.dropHelper->SetEnabled(false);
  }

  // buildSlice sets this while it makes rows and updates each of them itself. Without the return,
  // every row of a long document would emit both signals and ask for the focus.
  if (mQuietRows) return;
  emit userEntered();
  emit controlsUpdateNeeded();
  SetObjFocus(r);
}

void FindCriteriaRows::valueChanged(Row*) {
  // While rows are built or filled the window's update does nothing, but
  // the change still counts (not for a document's rows made in later turns).
  if (!mQuietRows) emit userChanged();
}
