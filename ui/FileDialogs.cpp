#include "ui/FileDialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QByteArray>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <string>

#include "core/AsInvokingUser.h"
#include "core/Tr.h"
#include "core/UserPlaces.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PlainText.h"
#include "ui/PrintedText.h"
#include "ui/WindowUtilities.h"

namespace UI {
namespace {

constexpr const char* kSetUp = "zvFileDialogSetUp";

QString printed(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return UITools::PrintedName(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The names of a view, and the paths of the sidebar's tool tips, as
// PrintedName shows them. Only what is painted changes: the model, and so
// what the dialog selects, completes and returns, keeps the names.
class PrintedNames final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (event->type() != QEvent::ToolTip || tip.isEmpty() || !view)
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    UITools::ShowPlainToolTip(event->globalPos(), printed(tip), view, view->visualRect(index));
    return true;
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == 0 && !option->text.isEmpty()) option->text = printed(option->text);
    // The sidebar greys a place that has gone (Qt's own delegate there
    // does so by this role of its model).
    constexpr int kPlaceEnabledRole = Qt::UserRole + 2;
    const QVariant enabled = index.data(kPlaceEnabledRole);
    if (enabled.typeId() == QMetaType::Bool && !enabled.toBool()) option->state &= ~QStyle::State_Enabled;
  }
};

// QComboBox::initStyleOption is protected: reached through a class of
// its own, on the combo box as it is.
struct ComboOption : QComboBox {
  static void Of(const QComboBox* combo, QStyleOptionComboBox* option) {
    (combo->*(&ComboOption::initStyleOption))(option);
  }
};

QAbstractButton* acceptButton(const QFileDialog* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (!box) return nullptr;
  return box->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save);
}

// The top of the dialog: "Look in", the folder, and Qt's buttons beside
// it (back, forward, up, new folder, list, details). Qt puts the label in
// the grid's first column, as wide as the dialog's widest label ("Save this
// Search", at a large font a third of a small screen): here it takes its
// own width, beside the folder. Where the folder would get less than
// kFolderChars characters beside the buttons, they go to a row of their
// own below it.
class LookInRow {
 public:
  static constexpr int kFolderChars = 16;

  LookInRow(QFileDialog* dialog, QComboBox* combo) : mCombo(combo) {
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    mLabel = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    if (!grid || !mLabel || grid->indexOf(mLabel) < 0) return;
    for (int i = 0; i < grid->count() && !mRow; ++i)
      if (auto* box = qobject_cast<QBoxLayout*>(grid->itemAt(i)->layout()); box && box->indexOf(combo) >= 0) mRow = box;
    if (!mRow) return;
    int r = 0, c = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(mRow), &r, &c, &rows, &columns);
    int labelRow = 0, labelColumn = 0, unused = 0;
    grid->getItemPosition(grid->indexOf(mLabel), &labelRow, &labelColumn, &unused, &unused);
    if (labelRow != r || labelColumn != 0) {  // not the layout this knows
      mRow = nullptr;
      return;
    }
    for (int i = mRow->indexOf(combo) + 1; i < mRow->count(); ++i)
      if (QWidget* w = mRow->itemAt(i)->widget()) mButtons << w;
    grid->removeWidget(mLabel);
    grid->takeAt(grid->indexOf(mRow));
    mRow->setParent(nullptr);
    mRow->insertWidget(0, mLabel);
    mBelow = new QHBoxLayout;
    mBelow->setSpacing(mRow->spacing());
    mBelow->addStretch();
    auto* top = new QVBoxLayout;
    top->addLayout(mRow);
    top->addLayout(mBelow);
    grid->addLayout(top, r, 0, rows, c + columns);
    mGrid = grid;
  }

  // Lays the row out for a dialog `width` wide.
  void Fit(int width) {
    if (!mGrid) return;
    const QMargins margins = mGrid->contentsMargins();
    int beside = width - margins.left() - margins.right() - mLabel->sizeHint().width() - mRow->spacing();
    for (QWidget* button : mButtons)
      if (!button->isHidden()) beside -= button->sizeHint().width() + mRow->spacing();
    QStyleOptionComboBox option;
    ComboOption::Of(mCombo, &option);
    const QFontMetrics& fm = mCombo->fontMetrics();
    const QSize text(fm.averageCharWidth() * kFolderChars + mCombo->iconSize().width() + 4, fm.height());
    const bool below = beside < mCombo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, mCombo).width();
    if (below == mButtonsBelow) return;
    mButtonsBelow = below;
    for (int i = 0; i < mButtons.size(); ++i) {
      if (below) {
        mRow->removeWidget(mButtons[i]);
        mBelow->insertWidget(i, mButtons[i]);
      } else {
        mBelow->removeWidget(mButtons[i]);
        mRow->addWidget(mButtons[i]);
      }
    }
  }

 private:
  QComboBox* mCombo;
  QLabel* mLabel = nullptr;
  QGridLayout* mGrid = nullptr;
  QBoxLayout* mRow = nullptr;
  QHBoxLayout* mBelow = nullptr;
  QList<QWidget*> mButtons;
  bool mButtonsBelow = false;
};

class FileDialogHelper final : public QObject {
 public:
  explicit FileDialogHelper(QFileDialog* dialog) : QObject(dialog), mDialog(dialog) {
    setObjectName(QLatin1String(kSetUp));
    dialog->installEventFilter(this);
    mName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (mName) mName->installEventFilter(this);
    mLookIn = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    if (mLookIn) {
      mLookIn->installEventFilter(this);
      mLookInRow.emplace(dialog, mLookIn);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mDialog && event->type() == QEvent::Show) {
      if (mLookInRow) mLookInRow->Fit(mDialog->width());
      placeOverWindow();
    }
    if (watched == mDialog && event->type() == QEvent::Resize && mLookInRow)
      mLookInRow->Fit(static_cast<QResizeEvent*>(event)->size().width());
    if (watched == mLookIn && event->type() == QEvent::Paint) return paintLookIn();
    if (watched == mName && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      QAbstractButton* button = acceptButton(mDialog);
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button && !button->isEnabled()) return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Centred over its window, or over the active window for a dialog of the
  // whole application, then fitted on that screen.
  void placeOverWindow() {
    QWidget* over = mDialog->parentWidget() ? mDialog->parentWidget()->window() : QApplication::activeWindow();
    if (over && over != mDialog && over->isVisible()) {
      QRect frame(QPoint(), mDialog->frameGeometry().size());
      frame.moveCenter(over->frameGeometry().center());
      mDialog->move(frame.topLeft());
    }
    WindowUtilities::FitOnScreen(mDialog);
  }

  // Qt's "Look in" cuts the path in its middle, to "…" alone when it is
  // narrow: here the path keeps its last name (the folder shown), losing its
  // folders first.
  bool paintLookIn() {
    QStylePainter painter(mLookIn);
    painter.setPen(mLookIn->palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    ComboOption::Of(mLookIn, &option);
    const QRect field =
        mLookIn->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, mLookIn);
    const int room = std::max(0, field.width() - option.iconSize.width() - 4);
    const QString text = printed(option.currentText);
    option.currentText = text.startsWith(u'/') ? UITools::ElidedLine(text, option.fontMetrics, room)
                                               : option.fontMetrics.elidedText(text, Qt::ElideRight, room);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    return true;
  }

  QFileDialog* mDialog;
  QLineEdit* mName = nullptr;
  QComboBox* mLookIn = nullptr;
  std::optional<LookInRow> mLookInRow;
};

// The sidebar: "Computer", then the user's places. Qt looks at each place
// as it takes it: as the user too (the root copy's chooser is made with the
// right to read).
void listPlaces(QFileDialog* dialog) {
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return;
  QList<QUrl> urls{QUrl(QStringLiteral("file:"))};
  for (const std::string& place : App::UserPlaces())
    urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(place)));
  dialog->setSidebarUrls(urls);
}

// Ctrl+H shows and hides hidden files, as in the desktop's chooser: Qt's
// own action of the dialog's context menu, which then shows the key too.
void toggleHiddenWithCtrlH(QFileDialog* dialog) {
  auto* action = dialog->findChild<QAction*>(QStringLiteral("qt_show_hidden_action"));
  if (!action) return;
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  action->setShortcutContext(Qt::WindowShortcut);
  dialog->addAction(action);
}

// The dialogs choose files; they delete and rename none. Qt's own dialog
// offers both, in its context menu and by the Delete key in its lists, and
// asks about them, or tells of a failed rename, in message boxes that run
// loops of their own (and its delete question, dismissed with Escape,
// deleted the file all the same).
void leaveFilesAlone(QFileDialog* dialog) {
  for (const char* name : {"qt_delete_action", "qt_rename_action"})
    if (auto* action = dialog->findChild<QAction*>(QLatin1String(name))) action->setVisible(false);
  const QList<QKeySequence> deleteKeys = QKeySequence::keyBindings(QKeySequence::Delete);
  for (auto* shortcut : dialog->findChildren<QShortcut*>())
    if (deleteKeys.contains(shortcut->key())) shortcut->setEnabled(false);
}

// The name field's label wraps between its words where the dialog gives
// it less than its width: Qt lays it out beside the field and the buttons,
// where a long label ("Save this Search") at a large font on a small
// screen was cut. It then takes no more than the type's label below it.
// (That one keeps its line: Qt fixes its height to one.)
void wrapNameLabel(QFileDialog* dialog) {
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))) label->setWordWrap(true);
}

// The Save dialog. Qt asks whether to replace an existing file with
// QMessageBox::warning, in a loop of its own: here Qt is told not to ask
// (DontConfirmOverwrite, set again at each accept) and the dialog asks
// itself, in a window-modal question whose answer comes later.
class SaveDialog final : public QFileDialog {
 public:
  SaveDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption) {
    SetUpFileDialog(this);
    setAcceptMode(AcceptSave);
    setFileMode(AnyFile);
  }

  void accept() override {
    setOption(DontConfirmOverwrite, true);
    if (mAsking) return;
    const QString file = wouldReplace();
    if (file.isEmpty()) return QFileDialog::accept();
    askToReplace(file);
  }

 private:
  static constexpr int kReplace = 1;

  // What accepting would write over, else "": a name nothing has (Qt saves
  // it), a folder (Qt opens it) and ".." (Qt goes up) ask nothing.
  QString wouldReplace() const {
    if (acceptMode() != AcceptSave || fileMode() != AnyFile) return {};
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name && name->text() == QLatin1String("..")) return {};
    const QString file = selectedFiles().value(0);
    if (file.isEmpty()) return {};
    const QFileInfo info(file);
    if (info.isDir() || !(info.exists() || info.isSymLink())) return {};
    return file;
  }

  void askToReplace(const QString& file) {
    const QFileInfo info(file);
    const QString folder = QFileInfo(info.absolutePath()).fileName();
    using B = UITools::AlertButton;
    QMessageBox* box = UITools::MakeAlert(
        this, QMessageBox::Warning, windowTitle(),
        {{QMessageBox::NoButton, Tr::Replace(), B::Plain, QMessageBox::AcceptRole, kReplace},
         {QMessageBox::Cancel, Tr::Cancel(), B::Default | B::Escape, QMessageBox::RejectRole, 2}},
        Tr::Replace_0().replace(QLatin1String("^0"), printed(info.fileName())),
        Tr::Replace_In_0().replace(QLatin1String("^0"), printed(folder.isEmpty() ? info.absolutePath() : folder)));
    box->setObjectName(QStringLiteral("ReplaceQuestion"));
    mAsking = true;
    QPointer<QMessageBox> question(box);
    // Runs only while this dialog exists (its window owns it); it accepts
    // only while it is still open on the name asked about.
    UI::Show(box, this, [this, file, question](int result) {
      mAsking = false;
      if (UITools::MessageDialogCode(question.data(), result) != kReplace) return;
      if (!isVisible() || selectedFiles().value(0) != file) return;
      setOption(DontConfirmOverwrite, true);
      QFileDialog::accept();
    });
  }

  bool mAsking = false;
};

}  // namespace

void SetUpFileDialog(QFileDialog* dialog) {
  if (!dialog || dialog->findChild<QObject*>(QLatin1String(kSetUp), Qt::FindDirectChildrenOnly)) return;
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  new FileDialogHelper(dialog);
  listPlaces(dialog);
  toggleHiddenWithCtrlH(dialog);
  leaveFilesAlone(dialog);
  wrapNameLabel(dialog);
  dialog->setItemDelegate(new PrintedNames(dialog));
  if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
    sidebar->setItemDelegate(new PrintedNames(sidebar));
  if (auto* lookIn = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo")))
    lookIn->setItemDelegate(new PrintedNames(lookIn));
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && name->completer())
    name->completer()->popup()->setItemDelegate(new PrintedNames(name->completer()));
}

QFileDialog* NewSaveDialog(QWidget* parent, const QString& caption) { return new SaveDialog(parent, caption); }

}  // namespace UI
