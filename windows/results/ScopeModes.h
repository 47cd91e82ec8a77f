#pragma once
// ScopeModes: a results window's scope filters (PlainResultViews.h applies
// them). Pure; any thread.

/// The three scope-filter modes of a window: 0 hide, 1 show, 2 only.
struct ScopeModes {
  int hidden = 1;
  int packages = 1;
  int trashed = 1;
  bool Exclusive() const { return hidden == 2 || packages == 2 || trashed == 2; }
  bool AllShown() const { return hidden == 1 && packages == 1 && trashed == 1; }
  bool operator==(const ScopeModes&) const = default;
};
