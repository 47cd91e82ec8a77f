// Startup notification's "new:" and "remove:" messages: their text, and no
// message without an id or an X display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/StartupNotification.h"

namespace {

// Matches the whole text, so key order and spacing count too: ID and NAME are quoted, SCREEN is a
// bare number. Inside the quotes a backslash goes before each quote or backslash, so the id
// a"b\c_TIME5 is sent as "a\"b\\c_TIME5".
TEST(StartupNotification, NewMessageQuotesAndEscapesItsValues) {
  struct Case {
    const char* name;
    std::string id;
    std::string program;
    int screen;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "zelvane-12-1_TIME4242", "File Manager", 0,
       "new: ID=\"zelvane-12-1_TIME4242\" NAME=\"File Manager\" SCREEN=0"},
      {"other screen", "a_TIME1", "fm", 2, "new: ID=\"a_TIME1\" NAME=\"fm\" SCREEN=2"},
      {"quote and backslash", "a\"b\\c_TIME5", "x \"y\"", 0,
       "new: ID=\"a\\\"b\\\\c_TIME5\" NAME=\"x \\\"y\\\"\" SCREEN=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartupNotification::NewMessage(c.id, c.program, c.screen), c.expected);
  }
}

TEST(StartupNotification, RemoveMessageNamesTheLaunchItEnds) {
  struct Case {
    const char* name;
    std::string id;
    std::string expected;
  };
  // The same two ids as in the "new:" cases, escaped alike, so both messages spell one launch's id
  // identically.
  const Case cases[] = {
      {"plain", "zelvane-12-1_TIME4242", "remove: ID=\"zelvane-12-1_TIME4242\""},
      {"quote and backslash", "a\"b\\c_TIME5", "remove: ID=\"a\\\"b\\\\c_TIME5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartupNotification::RemoveMessage(c.id), c.expected);
  }
}

TEST(StartupNotification, NothingIsAnnouncedWithoutAnIdOrADisplay) {
  // DISPLAY is still as the test run found it, so the empty id alone must be enough for false.
  EXPECT_FALSE(StartupNotification::AnnounceLaunch("", "File Manager"));
  EXPECT_FALSE(StartupNotification::EndLaunch(""));
  const char* had = std::getenv("DISPLAY");
  // Copied before unsetenv, which may invalidate getenv's pointer; nullopt keeps an unset DISPLAY
  // apart from an empty one.
  const std::optional<std::string> saved = had ? std::optional<std::string>(had) : std::nullopt;
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(StartupNotification::AnnounceLaunch("zelvane-1-1_TIME7", "File Manager"));
  EXPECT_FALSE(StartupNotification::EndLaunch("zelvane-1-1_TIME7"));
  // The environment belongs to the whole process; the checks above are EXPECTs, so a failed one
  // still gets here.
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
