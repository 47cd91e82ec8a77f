/*
 * Turns the rows of a MacMenu, counted from 1, into the search field's menu items, in order.
 */
#include "ui/MySearchFieldCocoa.h"

#include <utility>
#include <vector>

#include "ui/MacMenu.h"

void MySearchFieldCocoa::UpdateMenu(const MacMenu& menu) {
  std::vector<MenuItem> items;
  for (int row = 1; row <= menu.Count(); ++row)
    items.push_back(MenuItem{menu.Text(row), 0, menu.Enabled(row), menu.Checked(row), false});
  SetMenu(std::move(items));
}
