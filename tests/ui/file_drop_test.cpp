// Dropping files on a criterion's value control fills in the attribute the
// row wants.
#include <QComboBox>
#include <QDateTime>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>
#include <QWidget>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "search/SearchCriteria.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileButton.h"
#include "ui/FileDropEditFieldHelper.h"
#include "zvtest/TempTree.h"

namespace {

using Drop = FileDropEditFieldHelper;

// Sends a real drop event of the paths to the widget.
bool dropOn(QWidget* target, const std::vector<std::string>& paths, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // Both events hold only a pointer to this local. That works because sendEvent delivers before it
  // returns.
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, mods);
  QCoreApplication::sendEvent(target, &enter);
  // A widget that refuses the enter gets no drop, as in a real drag. False therefore means refused
  // at either stage, and a test that needs to know more looks at the widget's value.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, mods);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// Members are destroyed in reverse order, so the window and the controls it owns go before the
// temporary tree. A helper local to a test body goes earlier still, while its control is alive.
class FileDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.root();
    file = root + "/report.txt";
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Seven digits make a grouped or rounded size differ from the expected "1234567".
    std::string payload(1234567, 'x');
    ASSERT_EQ(::write(fd, payload.data(), payload.size()), ssize_t(payload.size()));
    ::close(fd);
    // The first entry is the access time, the second the modification time that the date picker is
    // checked against.
    struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};  // 2020-09-13 12:26:40 UTC
    ::utimes(file.c_str(), times);
    // The link's name shares nothing with "report.txt" as a whole, so the text in a field tells
    // whether the link or its target was read.
    link = root + "/link-to-report";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  }
  zvtest::TempTree tree;
  std::string root, file, link;
  QWidget window;
};

TEST_F(FileDrop, TextAttributesFillTheFieldAllSelected) {
  auto* field = new QLineEdit(&window);
  Drop helper;
  // Without Alt the link row expects the link's own name. A plain file has no type code and a
  // resource size of 0, so one gives an empty text and the other a written "0".
  struct {
    Drop::DropTypes type;
    std::string path;
    QString expected;
  } cases[] = {
      {Drop::Name, file, "report.txt"},
      {Drop::Path, file, QString::fromStdString(file)},
      {Drop::FileSize, file, "1234567"},
      {Drop::ResourceSize, file, "0"},
      {Drop::OwnerID, file, QString::number(::getuid())},
      {Drop::GroupID, file, QString::number(::getgid())},
      {Drop::TypeCode, file, ""},
      {Drop::Name, link, "link-to-report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // The old text is put back each round, so the empty result for TypeCode has to come from the
    // drop clearing the field.
    field->setText("old text");
    helper.SetDropType(c.type, field);
    EXPECT_TRUE(dropOn(field, {c.path}));
    EXPECT_EQ(field->text(), c.expected);
    // The whole new text must be selected, so that typing next replaces it.
    EXPECT_EQ(field->selectedText(), c.expected);
  }
}

TEST_F(FileDrop, OnlyTheFirstItemCountsAndAltFollowsALink) {
  auto* field = new QLineEdit(&window);
  Drop helper;
  helper.SetDropType(Drop::Name, field);
  // The link goes first and its target second; taking the last path instead would show
  // "report.txt".
  dropOn(field, {root + "/link-to-report", file});
  EXPECT_EQ(field->text(), "link-to-report");
  dropOn(field, {link}, Qt::AltModifier);
  EXPECT_EQ(field->text(), "report.txt");
}

TEST_F(FileDrop, OwnerIdOfRootIsZero) {
  struct stat st {};
  // In some containers and user namespaces / belongs to another id, which says nothing about the
  // helper, so the test is skipped there.
  if (::stat("/", &st) != 0 || st.st_uid != 0) GTEST_SKIP() << "/ is not owned by root here";
  auto* field = new QLineEdit(&window);
  Drop helper;
  helper.SetDropType(Drop::OwnerID, field);
  EXPECT_TRUE(dropOn(field, {"/"}));
  // An id of 0 is a real value and must be written as "0", not left blank as if there were none.
  EXPECT_EQ(field->text(), "0");
}

TEST_F(FileDrop, DatesLabelsAndApplications) {
  {
    auto* picker = new EinhugurDatePicker(&window);
    Drop helper;
    helper.SetDropType(Drop::ModificationDate, picker);
    EXPECT_TRUE(dropOn(picker, {file}));
    // Seconds since the epoch are compared, so the machine's time zone does not matter.
    EXPECT_EQ(picker->Value().toSecsSinceEpoch(), 1600000000);
  }
  {
    auto* popup = new QComboBox(&window);
    for (int i = 0; i < 8; ++i) popup->addItem(QString::number(i));
    // Starting on row 5 makes the drop's change visible, since a popup left alone would stay
    // there.
    popup->setCurrentIndex(5);
    Drop helper;
    helper.SetDropType(Drop::Label, popup);
    dropOn(popup, {file});
    EXPECT_EQ(popup->currentIndex(), SearchCriteria::IndexOfLabel(0)) << "no label: the first row";
  }
  {
    const std::string app = root + "/Text Editor.desktop";
    int fd = ::open(app.c_str(), O_CREAT | O_WRONLY, 0644);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n";
    ASSERT_EQ(::write(fd, entry.data(), entry.size()), ssize_t(entry.size()));
    ::close(fd);
    auto* button = new FileButton(&window);
    Drop helper;
    helper.SetDropType(Drop::Application, button);
    // The spy counts across the whole block: 0 after the document, 1 after the entry, 2 after the
    // link, with the refused folder adding nothing.
    QSignalSpy changed(button, &FileButton::ValueChanged);
    dropOn(button, {file});  // a document: nothing
    EXPECT_TRUE(button->TheFile().IsNull());
    EXPECT_EQ(changed.count(), 0);
    dropOn(button, {app});
    EXPECT_EQ(button->TheFile().NativePath(), app);
    EXPECT_EQ(button->text(), "Text Editor");
    EXPECT_EQ(changed.count(), 1);
    // A folder named like an application is none; a link to one is taken
    // and kept as the link.
    const std::string fake = root + "/Fake.desktop";
    ASSERT_EQ(::mkdir(fake.c_str(), 0755), 0);
    EXPECT_FALSE(dropOn(button, {fake})) << "refused at the drag's enter";
    // The link's name has no ".desktop" ending, so accepting it depends on what it points to.
    const std::string appLink = root + "/editor";
    ASSERT_EQ(::symlink(app.c_str(), appLink.c_str()), 0);
    EXPECT_TRUE(dropOn(button, {appLink}));
    EXPECT_EQ(button->TheFile().NativePath(), appLink);
    EXPECT_EQ(changed.count(), 2);
    // The refusal holds while the button already has an application, not just when it is empty.
    EXPECT_FALSE(dropOn(button, {file})) << "a document is refused at the drag's enter";
  }
}

TEST_F(FileDrop, AWrongTargetOrNoTypeReceivesNothing) {
  auto* field = new QLineEdit(&window);
  field->setText("keep");
  Drop helper;
  helper.SetDropType(Drop::ModificationDate, field);  // a date into a text field: failed cast, ignored
  dropOn(field, {file});
  EXPECT_EQ(field->text(), "keep");
  helper.SetDropType(Drop::Label, field);
  dropOn(field, {file});
  EXPECT_EQ(field->text(), "keep");
  helper.SetDropType(Drop::None, field);
  EXPECT_FALSE(dropOn(field, {file})) << "type None: the helper does not take the drop";
  helper.SetDropType(Drop::Name, field);
  // The type is a valid one for this field, so the refusal can only come from the helper being
  // switched off.
  helper.SetEnabled(false);
  EXPECT_FALSE(dropOn(field, {file}));
}

TEST(FileButton, CaptionsAndEvents) {
  // The ".app" ending is dropped whatever its case, and a name without an ending is kept whole.
  EXPECT_EQ(FileButton::CaptionFor(FolderItem("/x/Preview.app")), "Preview");
  EXPECT_EQ(FileButton::CaptionFor(FolderItem("/x/Preview.APP")), "Preview");
  EXPECT_EQ(FileButton::CaptionFor(FolderItem("/x/tool")), "tool");
  FileButton button;
  QSignalSpy changed(&button, &FileButton::ValueChanged);
  // The same file is set twice on purpose: the signal tells of a write, not of a difference, so
  // listeners must expect repeats.
  button.SetTheFile(FolderItem("/usr/bin/env"));
  button.SetTheFile(FolderItem("/usr/bin/env"));
  EXPECT_EQ(changed.count(), 2) << "every write is announced";
  // A null item clears both caption and icon, and still counts as a write.
  button.SetTheFile(FolderItem());
  EXPECT_EQ(button.text(), "");
  EXPECT_TRUE(button.icon().isNull());
  EXPECT_EQ(changed.count(), 3);
}

TEST(FileButton, ALongNameIsCutToTheButtonAndWholeAgainWhenItWidens) {
  const QString name = "A Very Long Application Name For A Small Button";
  zvtest::TempTree tree;
  tree.text("long.desktop", "[Desktop Entry]\nType=Application\nName=" + name.toStdString() + "\nExec=true\n");
  const std::string app = tree.path("long.desktop");
  QWidget window;
  auto* button = new FileButton(&window);
  // The width is fixed before the file is set, because the caption is cut to the room the button
  // has at that moment.
  button->setGeometry(0, 0, 127, 22);
  button->SetTheFile(FolderItem(app));
  ASSERT_FALSE(button->icon().isNull());
  QStyleOptionButton option;
  option.initFrom(button);
  // The style gives the room inside the button's frame, which is less than its 127 px; icon, gap
  // and caption must share it.
  const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width() + 4, room)
      << "icon and caption fit inside the button";
  EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
  // With the ellipsis chopped off, the rest must be the start of the name, so the cut is at the
  // end and not in the middle.
  EXPECT_TRUE(name.startsWith(button->text().chopped(1))) << button->text().toStdString();
  // Qt holds back resize events for a hidden widget. Once the window is shown, resize() delivers
  // its event at once and the caption is worked out again.
  window.show();
  button->resize(1000, 22);
  EXPECT_EQ(button->text().toStdString(), name.toStdString());
}

// A desktop entry's name (anyone may write one) and a program's file name
// are shown as every name is: what turns or hides text escaped, "&" shown
// as itself rather than marking a shortcut.
TEST(FileButton, AnOddApplicationNameIsShownAsEveryNameIs) {
  zvtest::TempTree tree;
  const std::string rlo = "\xE2\x80\xAE";  // U+202E
  // This caption comes from the entry's Name line and the next from a file name, so both sources
  // are checked for escaping.
  tree.text("odd.desktop", "[Desktop Entry]\nType=Application\nName=Odd" + rlo + "txt.exe & Co\nExec=true\n");
  tree.text("tool" + rlo + "gpj.sh", "#!/bin/sh\n");
  const struct {
    std::string file;
    std::string shown;
  } cases[] = {
      {tree.path("odd.desktop"), "Odd\\u202Etxt.exe & Co"},
      {tree.path("tool" + rlo + "gpj.sh"), "tool\\u202Egpj.sh"},
  };
  QWidget window;
  auto* button = new FileButton(&window);
  // The button is wide enough that no caption is cut, which would hide a fault in the escaping.
  button->setGeometry(0, 0, 1000, 22);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FileButton::CaptionFor(FolderItem(c.file)).toStdString(), c.shown);
    button->SetTheFile(FolderItem(c.file));
    // CaptionFor gives the plain "&", while the button's text needs "&&", because Qt takes a
    // single one as a shortcut mark: "exe & Co" is stored as "exe && Co".
    EXPECT_EQ(button->text().toStdString(), QString::fromStdString(c.shown).replace("&", "&&").toStdString())
        << "shown as written, \"&\" as itself";
  }
}

}  // namespace
