#pragma once
// MySearchFieldCocoa: the results window's filter field, a SearchField.
//
// GUI thread only.
#include <QString>

#include "ui/SearchField.h"

class MacMenu;

/// The results window's filter field: the text-field surface the window
/// expects and the window's MacMenu as the search menu (a check mark on the
/// current filter target; choosing row r emits MenuAction(r)).
class MySearchFieldCocoa : public SearchField {
  Q_OBJECT
 public:
  using SearchField::SearchField;

  QString Text() const { return text(); }
  void SetText(const QString& value) { setText(value); }
  bool IsEnabled() const { return isEnabled(); }
  void SetIsEnabled(bool on) { setEnabled(on); }
  QString DescriptiveText() const { return PlaceholderText(); }
  void SetDescriptiveText(const QString& text) { SetPlaceholderText(text); }
  void SetHelpTag(const QString& text) { setToolTip(text); }
  /// Does nothing.
  void CancelFocus() {}
  /// Rebuilds the search menu from the model: row r becomes an item with tag r.
  void UpdateMenu(const MacMenu& menu);

 protected:
  /// Refuses editing while disabled.
  bool EditPrevent() override { return !IsEnabled(); }
};
