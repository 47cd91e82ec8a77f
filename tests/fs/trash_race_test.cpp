// Two items of the same name trashed at the same moment, while a third
// party takes the names they are about to choose: each move still lands
// under a name of its own, its info file records its own original path,
// and nothing the third party made is replaced or removed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Trash.h"
#include "zvtest/TempTree.h"

namespace {

std::string Slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

ino_t InodeOf(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

void Empty(const std::string& folder) {
  for (const std::string& n : Names(folder)) ::unlink((folder + "/" + n).c_str());
}

std::string PathLine(const std::string& info) {
  const size_t at = info.find("\nPath=");
  if (at == std::string::npos) return {};
  const size_t end = info.find('\n', at + 6);
  return info.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

std::string Candidate(int n) { return n == 1 ? "doc" : "doc." + std::to_string(n); }

TEST(TrashRace, ATakenNameNeverMakesTheInfoFileLie) {
  zvtest::TempTree t;
  t.dir("a").dir("b");
  const std::string items[2] = {t.path("a/doc"), t.path("b/doc")};
  // The first move makes the trash's folders.
  t.file("a/doc", 1);
  ASSERT_EQ(Trash::MoveToTrash(items[0]).outcome, Trash::Outcome::Moved);
  const std::string files = Trash::HomeTrash() + "/files";
  const std::string info = Trash::HomeTrash() + "/info";
  Empty(files);
  Empty(info);

  constexpr int kRounds = 3000;
  Trash::Result results[2];
  std::vector<std::string> taken;  // what the third party made this round (relative to the trash)
  std::barrier sync(4);
  int round = 0;
  bool stop = false;

  auto trasher = [&](int which) {
    for (;;) {
      sync.arrive_and_wait();  // the round is set up
      if (stop) return;
      results[which] = Trash::MoveToTrash(items[which]);
      sync.arrive_and_wait();  // the round is done
    }
  };
  // Takes the first few names the movers will try, as a program that makes
  // the trashed item (files/NAME) or the reservation (info/NAME.trashinfo)
  // first would.
  auto thirdParty = [&] {
    for (;;) {
      sync.arrive_and_wait();
      if (stop) return;
      const int count = 1 + round % 3;
      for (int n = 1; n <= count; ++n) {
        const std::string name = Candidate(n);
        const std::string rel = (round + n) % 2 ? "files/" + name : "info/" + name + ".trashinfo";
        const int fd = ::open((Trash::HomeTrash() + "/" + rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
          (void)!::write(fd, "third", 5);
          ::close(fd);
          taken.push_back(rel);
        }
      }
      sync.arrive_and_wait();
    }
  };
  std::thread threads[3] = {std::thread(trasher, 0), std::thread(trasher, 1), std::thread(thirdParty)};

  int wrong = 0;
  for (round = 0; round < kRounds && wrong < 5; ++round) {
    ino_t inode[2];
    for (int i = 0; i < 2; ++i) {
      t.file(i ? "b/doc" : "a/doc", size_t(i + 1));
      inode[i] = InodeOf(items[i]);
    }
    taken.clear();
    sync.arrive_and_wait();
    sync.arrive_and_wait();

    bool ok = true;
    for (int i = 0; i < 2; ++i) {
      const Trash::Result& r = results[i];
      ok = ok && r.outcome == Trash::Outcome::Moved && InodeOf(r.trashedPath) == inode[i] &&
           r.trashedPath.rfind(files + "/", 0) == 0 &&
           r.infoPath == info + r.trashedPath.substr(files.size()) + ".trashinfo" &&
           PathLine(Slurp(r.infoPath)) == Trash::EncodeTrashInfoPath(items[i]);
    }
    // What the third party made is still its own, and nothing else is left.
    for (const std::string& rel : taken) ok = ok && Slurp(Trash::HomeTrash() + "/" + rel) == "third";
    ok = ok && Names(files).size() + Names(info).size() == 4 + taken.size();
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << "round " << round << ": " << results[0].trashedPath << " (err " << results[0].err << "), "
                    << results[1].trashedPath << " (err " << results[1].err << "), " << taken.size()
                    << " names taken by another";
    }
    Empty(files);
    Empty(info);
  }
  stop = true;
  sync.arrive_and_wait();
  for (std::thread& th : threads) th.join();
}

}  // namespace
