// Another running copy for the same user, from a table of processes: other
// users' copies do not count, the user's copy run as root does (from either
// side), and so does the user's own other copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/InstanceScan.h"

namespace {

using InstanceScan::Process;

constexpr uid_t kAlice = 1000, kBob = 1001;
const std::string kExe = "/usr/local/bin/zelvane";

TEST(InstanceScanTest, OnlyCopiesForTheSameUserCount) {
  struct Case {
    const char* name;
    std::vector<Process> others;  // besides alice's copy, pid 10
    bool counted;
  };
  const Case cases[] = {
      {"nothing else", {}, false},
      {"bob's copy", {{20, 1, kBob, kExe}}, false},
      {"alice's second copy", {{20, 1, kAlice, kExe}}, true},
      {"another program of alice's", {{20, 1, kAlice, "/usr/bin/thunar"}}, false},
      {"alice's root copy through pkexec", {{30, 10, 0, "/usr/bin/pkexec"}, {31, 30, 0, kExe}}, true},
      {"bob's root copy through pkexec",
       {{20, 1, kBob, "/usr/bin/bash"}, {30, 20, 0, "/usr/bin/pkexec"}, {31, 30, 0, kExe}},
       false},
      {"a root copy of nobody's", {{31, 1, 0, kExe}}, false},
  };
  for (const Case& c : cases) {
    std::vector<Process> table{{10, 1, kAlice, kExe}};
    table.insert(table.end(), c.others.begin(), c.others.end());
    EXPECT_EQ(InstanceScan::AnotherCopyFor(table, 10, kExe, kAlice), c.counted) << c.name;
  }
}

TEST(InstanceScanTest, TheRootCopySeesItsUsersCopyAndNotAnotherUsers) {
  // Alice's copy (10) started pkexec (30), which started the root copy (31).
  const std::vector<Process> aliceOnly{{10, 1, kAlice, kExe}, {30, 10, 0, "/usr/bin/pkexec"}, {31, 30, 0, kExe}};
  const uid_t user = InstanceScan::UserOf(0, "1000");
  EXPECT_EQ(user, kAlice);
  EXPECT_TRUE(InstanceScan::AnotherCopyFor(aliceOnly, 31, kExe, user));
  const std::vector<Process> bobsCopy{{20, 1, kBob, kExe}, {30, 1, 0, "/usr/bin/pkexec"}, {31, 30, 0, kExe}};
  EXPECT_FALSE(InstanceScan::AnotherCopyFor(bobsCopy, 31, kExe, user));
}

TEST(InstanceScanTest, TheUserOfACopy) {
  EXPECT_EQ(InstanceScan::UserOf(1000, nullptr), 1000u);
  EXPECT_EQ(InstanceScan::UserOf(1000, "0"), 1000u) << "only root takes PKEXEC_UID";
  EXPECT_EQ(InstanceScan::UserOf(0, nullptr), 0u);
  EXPECT_EQ(InstanceScan::UserOf(0, "12x"), 0u);
}

TEST(InstanceScanTest, ThisProcessIsReadFromProc) {
  const std::vector<Process> table = InstanceScan::ReadProcesses();
  bool found = false;
  for (const Process& p : table)
    if (p.pid == ::getpid()) {
      found = true;
      EXPECT_EQ(p.uid, ::getuid());
      EXPECT_EQ(p.parent, ::getppid());
      EXPECT_FALSE(p.exe.empty());
    }
  EXPECT_TRUE(found);
}

}  // namespace
