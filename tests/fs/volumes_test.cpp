// Volumes from mountinfo, the POSIX layer, the path conversions and the
// searchfs layer with a fake library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "fs/BSD.h"
#include "fs/FileManager.h"
#include "fs/SearchFS.h"
#include "fs/SearchParams.h"
#include "fs/Volumes.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

using namespace MacFS;

namespace {

// Checks how paths turn into volumes, colon-separated paths, references and search results. Volume
// lists come either from a fixed mountinfo text with a temporary folder of label links, which
// gives known numbers and names, or from the running system. The POSIX and file manager tests work
// on real files in a temporary tree. The searchfs tests install a fake library through a static
// setter, steer it through its fields, and take it out again at the end.
TEST(Volumes, FromFixtureMountinfo) {
  zvtest::TempTree labels;
  // The link name spells the space as the four characters \x20, so finding "USB STICK" below
  // proves that the label was decoded. The target need not exist, since symlink() does not look at
  // it.
  ASSERT_EQ(::symlink("/dev/sdb1", labels.path("USB\\x20STICK").c_str()), 0);
  auto list = VolumeList::FromMountinfo(zvtest::mountinfo::kDesktop, labels.root());
  // Pseudo file systems are no volumes.
  for (const auto& v : list.volumes()) EXPECT_NE(v.fsType, "proc");
  // The reference number is the mount ID, the first field of a mountinfo line, as the line added
  // for mount 40 further down shows.
  const Volume* usb = list.ByRefNum(29);
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->name, "USB STICK");
  EXPECT_FALSE(usb->hidden());
  const Volume* nfs = list.ForPath("/mnt/nfs/projects/a");
  ASSERT_TRUE(nfs);
  EXPECT_TRUE(nfs->network());
  EXPECT_EQ(nfs->device, "server:/export");
  EXPECT_EQ(list.ForPath("/home")->vRefNum, 28);
  EXPECT_EQ(list.ForPath("/homework")->vRefNum, 22);  // by components, not bytes
  EXPECT_EQ(list.ForPath("/home/x")->name, "home");
  EXPECT_TRUE(list.ByRefNum(33)->hidden());  // bind mount
  const Volume* boot = list.ByRefNum(22);
  EXPECT_TRUE(boot->isBoot);
  EXPECT_FALSE(boot->name.empty());
  // LocalVisible has to drop both kinds seen above, the network mount and the hidden bind mount;
  // the comparison also fixes the order.
  std::vector<std::string> local;
  for (const auto& v : list.LocalVisible()) local.push_back(v.mountPoint);
  EXPECT_EQ(local, (std::vector<std::string>{"/", "/home", "/media/user/USB STICK"}));
}

TEST(Volumes, TheRunningSystem) {
  auto list = VolumeList::Current();
  const Volume* root = list.ForPath("/");
  ASSERT_TRUE(root);
  int32_t vr = VolumeRefNumOf("/");
  EXPECT_NE(vr, 0);
  int32_t a, e;
  bool net;
  std::string dev;
  EXPECT_EQ(GetVolAttr(vr, a, e, net, dev), noErr);
  EXPECT_FALSE(net);
  EXPECT_EQ(GetVolAttr(-12345, a, e, net, dev), nsvErr);
  EXPECT_FALSE(RootFSRef(-12345, false));
  auto rootRef = RootFSRef(vr, false);
  ASSERT_TRUE(rootRef);
  EXPECT_EQ(rootRef->Path(), "/");
  EXPECT_EQ(MacItemID("/"), 2u);
  EXPECT_EQ(MacItemID("/no/such/item"), 0u);
  // Starts as false, so the check after the failing call shows that a path without an answer is
  // reported as hidden.
  bool hidden = false;
  EXPECT_FALSE(GetVolumeInfo("relative/path", hidden, net, dev));
  EXPECT_TRUE(hidden);
}

TEST(Volumes, DevShmIsAHiddenSecondVolume) {
  if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
  zvtest::TempTree t("/dev/shm");
  t.file("f");
  bool hidden = false, net = true;
  std::string dev;
  EXPECT_TRUE(GetVolumeInfo(t.path("f"), hidden, net, dev));
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(net);
  int32_t shm = VolumeRefNumOf(t.path("f"));
  EXPECT_NE(shm, VolumeRefNumOf("/"));
  EXPECT_FALSE(VolSupportsCatalogSearch(shm));
  auto root = RootFSRef(*Ref::FromPOSIXPathNotFollowingSymlink(t.path("f")));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path(), "/dev/shm");
  EXPECT_EQ(MacItemID("/dev/shm"), 2u);
}

TEST(Volumes, AliasInfoOfASymlink) {
  zvtest::TempTree t;
  t.file("dir/tar:get").link("alias", "dir/tar:get");
  std::string name, vol, path;
  EXPECT_TRUE(GetAliasInfo(t.path("alias"), name, vol, path));
  EXPECT_EQ(name, "tar:get");
  EXPECT_FALSE(vol.empty());
  // The colon form, as the file manager converts the POSIX path.
  EXPECT_EQ(path, FileManager::ConvertPOSIXToHFSPath(t.path("dir/tar:get")));
  EXPECT_EQ(path.substr(0, vol.size() + 1), vol + ":");
  // The colon separates folders in this form, so a colon inside a POSIX name becomes a slash:
  // dir/tar:get ends as :dir:tar/get, the 12 characters compared here.
  EXPECT_EQ(path.substr(path.size() - 12), ":dir:tar/get");
  EXPECT_FALSE(GetAliasInfo(t.path("dir/target"), name, vol, path));
  EXPECT_EQ(name, "");
}

TEST(BSD, Calls) {
  zvtest::TempTree t;
  t.dir("empty").text("f", "hello").link("l", "empty");
  EXPECT_TRUE(BSD::IsSymlink(t.path("l")));
  EXPECT_FALSE(BSD::IsSymlink(t.path("missing")));
  auto names = BSD::ReadDir(t.path("empty"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
  EXPECT_TRUE(BSD::ReadDir(t.path("missing")).empty());
  // Zero stands for no open file in this layer: closing it is refused, an open must give more than
  // 0, and close() resets the caller's variable to 0, so it needs a variable.
  int zero = 0;
  EXPECT_FALSE(BSD::close(zero));
  int fd = BSD::open(t.path("f"), O_RDONLY);
  ASSERT_GT(fd, 0);
  char buf[16];
  EXPECT_EQ(BSD::read(fd, buf, sizeof buf), 5);
  EXPECT_EQ(BSD::read(fd, buf, sizeof buf), 0);
  EXPECT_TRUE(BSD::close(fd));
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(BSD::read(-1, buf, 1), -1);
  // Filling the buffer first makes a stray terminator visible: readlink reports the 5 bytes of
  // "empty" and must leave buf[5] alone.
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(BSD::readlink(t.path("l"), buf, sizeof buf), 5);
  EXPECT_EQ(buf[5], 'Z');  // no terminating zero
  bool mp = true, trig = true;
  EXPECT_FALSE(BSD::GetMountPointInfo(t.path("missing"), mp, trig));
  EXPECT_FALSE(mp || trig);
  EXPECT_TRUE(BSD::GetMountPointInfo("/", mp, trig));
  EXPECT_TRUE(mp);
  EXPECT_EQ(BSD::DevIDFromPath(t.path("missing")), BSD::kNoDevice);
  BSD::stat_t st;
  ASSERT_EQ(BSD::lstat(t.path("f"), st), 0);
  EXPECT_EQ(BSD::DevIDFromPath(t.path("f")), st.dev());
  BSD::statfs_t sf;
  ASSERT_EQ(BSD::statfs("/", sf), 0);
  EXPECT_FALSE(sf.fstypename.empty());
  EXPECT_FALSE(BSD::getfsstat().empty());
  // An existing symlink as the target is enough to refuse the rename; the link is not followed or
  // replaced.
  EXPECT_EQ(BSD::renameNoReplace(t.path("f"), t.path("l")), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST(FileManager, Conversions) {
  zvtest::TempTree t;
  t.file("a:b");
  std::string hfs = FileManager::ConvertPOSIXToHFSPath(t.path("a:b"));
  auto list = VolumeList::Current();
  const Volume* v = list.ForPath(t.root());
  ASSERT_TRUE(v);
  EXPECT_EQ(hfs.substr(0, v->name.size() + 1), v->name + ":");
  EXPECT_EQ(hfs.substr(hfs.size() - 4), ":a/b");
  FolderItem item = FileManager::FolderItemFromPOSIXPath(t.path("a:b"));
  EXPECT_EQ(FileManager::POSIXPath(item), t.path("a:b"));
  MacFS::Ref r = FileManager::GetFSRefFromFolderItem(item);
  EXPECT_TRUE(FileManager::IsValid(r));
  EXPECT_EQ(FileManager::GetFolderItemFromFSRef(r), item);
  EXPECT_FALSE(FileManager::IsValid(MacFS::Ref()));
  EXPECT_FALSE(FileManager::IsValid(FileManager::GetFSRefFromFolderItem(FolderItem(t.path("nothing")))));
  EXPECT_FALSE(FileManager::FolderItemFromPOSIXPath(t.path("nothing")).Exists());
}

// ---------------------------------------------------------------- searchfs

class FakeLib : public SearchFS::Library {
 public:
  bool get_vol_info(const char*, uint32_t* attrs) override {
    *attrs = supported ? 1 : 0;
    return true;
  }
  bool get_fsID(const char*, int64_t* id) override {
    *id = 77;
    return true;
  }
  // The object's own address serves as a non-null handle, which lets catSearchClose tell an opened
  // search from one that was not.
  int catSearchOpen(void** h, const char*, const MacFS::SearchParams*, int zero) override {
    EXPECT_EQ(zero, 0);
    ++opens;
    *h = this;
    return 0;
  }
  // Packs one 20-byte record per ID: a 4-byte length, the 8-byte ID at offset 4, then zeros, so
  // three IDs give 60 bytes. The caller gets a pointer into `records`, which the next call
  // rebuilds; the bytes live in a member so that they outlast this call.
  int catSearchPerform(void**, uint32_t* count, const uint8_t** buffer) override {
    records.clear();
    for (int64_t id : nextIds) {
      uint8_t rec[20] = {};
      uint32_t len = sizeof rec;
      std::memcpy(rec, &len, 4);
      std::memcpy(rec + 4, &id, 8);
      records.insert(records.end(), rec, rec + len);
    }
    *count = uint32_t(nextIds.size());
    *buffer = records.data();
    return nextCode;
  }
  int getPathFromID(int64_t fsid, int64_t, char* buf, int size) override {
    EXPECT_EQ(fsid, 77);
    std::snprintf(buf, size_t(size), "%s", path.c_str());
    return pathResult;
  }
  void catSearchClose(void** h) override {
    if (*h)
      ++closes;
    else
      ++nullCloses;
    *h = nullptr;
  }
  bool supported = true;
  int opens = 0, closes = 0, nullCloses = 0;
  std::vector<int64_t> nextIds;
  int nextCode = 0;
  std::vector<uint8_t> records;
  std::string path = "/v/a";
  int pathResult = 5;
};

TEST(SearchFS, TheLinuxLibrarySupportsNothing) {
  EXPECT_FALSE(SearchFS::Supported("/"));
  EXPECT_FALSE(SearchFS::Get("/"));
}

TEST(SearchFS, ContractWithAFakeLibrary) {
  FakeLib lib;
  SearchFS::SetLibraryForTesting(&lib);
  {
    auto s = SearchFS::Get("/v");
    ASSERT_TRUE(s);
    EXPECT_TRUE(SearchFS::Supported("/v"));
    MacFS::SearchParams p;
    EXPECT_TRUE(s->Setup(p));
    EXPECT_TRUE(s->Setup(p));  // closes the first
    EXPECT_EQ(lib.closes, 1);

    std::vector<int64_t> ids = {9};
    struct Case {
      const char* name;
      int code;
      std::vector<int64_t> in, out;
    } cases[] = {
        {"more", 35, {1, 2, 3}, {1, 2, 3}},
        {"changed is like more", 16, {4}, {4}},
        {"complete and empty", 0, {}, {}},
        {"failure leaves the array", 5, {8}, {}},
    };
    // The order of the cases matters, as `ids` is carried over: {9} becomes {1, 2, 3}, then {4},
    // then empty. The last case offers ID 8 with code 5 and expects the empty array left by the
    // case before.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      lib.nextIds = c.in;
      lib.nextCode = c.code;
      EXPECT_EQ(s->Find(ids), c.code);
      EXPECT_EQ(ids, c.out);
    }
    EXPECT_EQ(s->PathFromID(1), "/v/a");
    // The fake still writes /v/a into the buffer, so the empty result comes from the return code
    // alone: 1 yields no path, just as -1 does.
    lib.pathResult = 1;
    EXPECT_EQ(s->PathFromID(1), "");
    lib.pathResult = -1;
    EXPECT_EQ(s->PathFromID(1), "");
  }
  EXPECT_EQ(lib.closes, 2);  // the destructor closed the open search
  {
    SearchFS never(1, "/v");  // no search opened: close with a null handle
  }
  EXPECT_GE(lib.nullCloses, 1);
  lib.supported = false;
  EXPECT_FALSE(SearchFS::Get("/v"));
  // `lib` is a local object, so the setter must not keep its address beyond this test.
  SearchFS::SetLibraryForTesting(nullptr);
}

}  // namespace

namespace {
// A block device node of this machine (its number stands in for /dev/dm-N).
std::string AnyBlockDevice(uint64_t& rdev) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // stat() follows links, so a link to a block device counts too. st_rdev is the number of the
    // device itself, not of the file system that holds the node.
    if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      rdev = st.st_rdev;
      return it->path().string();
    }
  }
  return std::string();
}
}  // namespace

TEST(Volumes, AMappedDeviceFindsItsLabelByDeviceNumber) {
  uint64_t rdev = 0;
  const std::string node = AnyBlockDevice(rdev);
  if (node.empty()) GTEST_SKIP() << "no block device node here";
  zvtest::TempTree labels;
  ASSERT_EQ(::symlink(node.c_str(), labels.path("Data").c_str()), 0);
  // mountinfo names the mapper path; the label points at the dm node.
  const std::string mountinfo = std::string(zvtest::mountinfo::kDesktop) + "40 22 " + std::to_string(major(rdev)) +
                                ":" + std::to_string(minor(rdev)) +
                                " / /srv/data rw,relatime shared:60 - ext4 /dev/mapper/vg-data rw\n";
  // The added line is mount 40 below mount 22, with the real node's major and minor numbers but a
  // /dev/mapper source. The label link names another path, so comparing the two names would not
  // lead to "Data"; the device number does.
  auto list = VolumeList::FromMountinfo(mountinfo, labels.root());
  const Volume* data = list.ByRefNum(40);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->name, "Data");
}
