// Every alert and question of the program comes from the one maker
// (UITools::MakeAlert), which gives each its default and escape button: a
// message box built anywhere else would leave them to the desktop's button
// layout. The sources are read for a box made some other way.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fsys = std::filesystem;

// Ways to make a message box: on the heap, on the stack, as a temporary, or
// through its static helpers.
const std::regex kMakesABox(R"(new\s+QMessageBox\b|\bQMessageBox\s+\w+\s*[({;]|\bQMessageBox\s*[({]|)"
                            R"(QMessageBox::(information|warning|critical|question|about|aboutQt)\s*\()");

bool skipped(const fsys::path& dir) {
  const std::string name = dir.filename().string();
  return name.empty() || name[0] == '.' || name == "tests" || fsys::exists(dir / "CMakeCache.txt");
}

std::vector<std::string> boxesMadeIn(const fsys::path& file) {
  std::ifstream in(file);
  std::vector<std::string> found;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number)
    if (std::regex_search(line, kMakesABox))
      found.push_back(file.string() + ":" + std::to_string(number) + ": " + line);
  return found;
}

TEST(OneAlertMaker, NoMessageBoxIsMadeOutsideTheMaker) {
  const fsys::path top(ZV_SOURCE_DIR);
  const fsys::path maker = top / "ui" / "MessageDialogs.cpp";
  ASSERT_FALSE(boxesMadeIn(maker).empty()) << "the scan no longer finds the maker's own box";
  std::vector<std::string> elsewhere;
  size_t read = 0;
  for (auto it = fsys::recursive_directory_iterator(top); it != fsys::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) {
      if (skipped(it->path())) it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
    ++read;
    if (it->path() == maker) continue;
    for (std::string& at : boxesMadeIn(it->path())) elsewhere.push_back(std::move(at));
  }
  EXPECT_GT(read, 100u) << "the sources were not found under " << top;
  std::ostringstream list;
  for (const std::string& at : elsewhere) list << at << "\n";
  EXPECT_TRUE(elsewhere.empty()) << "message boxes made outside UITools::MakeAlert:\n" << list.str();
}

}  // namespace
