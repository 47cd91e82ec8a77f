#pragma once
// The View > Columns menu's commands and the column types they toggle, for
// the lists that bind them and the window that routes them. "ColumnsName"
// has no item in the bar; its command still toggles the name column.
#include <utility>

#include "ui/MenuBar.h"

inline constexpr std::pair<const char*, const char*> kColumnMenuItems[] = {
    {Menu::Name::ColumnsModificationTime, "modified"},
    {Menu::Name::ColumnsDateCreated, "created"},
    {Menu::Name::ColumnsKind, "kind"},
    {Menu::Name::ColumnsSize, "size"},
    {Menu::Name::ColumnsLabel, "label"},
    {Menu::Name::ColumnsFolderName, "parent"},
    {Menu::Name::ColumnsEntirePath, "path"},
    {Menu::Name::ColumnsName, "name"}};
