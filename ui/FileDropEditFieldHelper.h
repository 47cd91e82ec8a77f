#pragma once
// FileDropEditFieldHelper — fills a criterion's value from a file or folder
// dropped on its value control. It is an event filter on the target control:
// SetDropType names the attribute the row wants and the control that receives
// it; a drop of files on that control (only the first item counts; with Alt
// held a symbolic link is followed first) writes the attribute:
//
//   TypeCode, CreatorCode — the four-character codes (empty without);
//   Name, Path — the item's name / POSIX path;
//   FileSize, ResourceSize — byte counts as plain decimal digits;
//   OwnerID, GroupID — the numeric ids (root gives "0");
//   ModificationDate, CreationDate — the date picker's value (an item
//     without a creation date writes nothing);
//   Label — the pop-up row of the item's label (SearchCriteria::IndexOfLabel);
//   Application — the FileButton's file, when the item (followed) is an
//     application (a ".desktop" entry; a name ending in ".app" is not one).
//
// Text goes into a QLineEdit (all of it selected, replacing what was there;
// CR, LF and TAB become spaces by the criteria's rule) or a plain/rich text
// edit. A target of another kind than the type wants receives nothing: a
// failed cast is ignored, never a crash. While disabled, or with the type
// None, the helper refuses drops and the control behaves as without it.
//
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

class FileDropEditFieldHelper : public QObject {
  Q_OBJECT
 public:
  enum DropTypes {
    None = 0,
    TypeCode = 1,
    CreatorCode = 2,
    Name = 3,
    FileSize = 4,
    ModificationDate = 5,
    CreationDate = 6,
    Label = 7,
    Application = 8,
    ResourceSize = 9,
    Path = 10,
    OwnerID = 11,
    GroupID = 12,
  };

  explicit FileDropEditFieldHelper(QObject* parent = nullptr);
  ~FileDropEditFieldHelper() override;

  /// Stores the type and the target; installs the helper on the target (and
  /// removes it from the previous one). Checks nothing else.
  void SetDropType(DropTypes type, QWidget* target);
  DropTypes DropType() const { return mDropType; }
  QWidget* Target() const { return mEditCtrl; }
  bool IsEnabled() const { return mEnabled; }
  void SetEnabled(bool on) { mEnabled = on; }

  /// Writes the attribute of the item at `path` into the target, as a drop
  /// does; `followLinks` as Alt held. False when nothing was written.
  bool DropPath(const std::string& path, bool followLinks);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool accepts(const class QMimeData* data) const;
  bool mDragAccepted = false;  // the answer at the drag's enter, kept while it moves
  DropTypes mDropType = None;
  QPointer<QWidget> mEditCtrl;
  bool mEnabled = true;
};
