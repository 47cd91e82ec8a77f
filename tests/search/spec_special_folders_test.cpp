// Special-folder rules: POSIX <-> colon forms by mount point, the stored
// form, and what Config derives from them. Volumes come from a fixed table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/Config.h"
#include "search/SpecialFolderGroup.h"
#include "zvtest/TempTree.h"

using H = SpecialFolderHandling;

namespace {

// The fixture gives every SpecialFolderGroup the same four volumes, so expected names and paths do
// not depend on what the machine has mounted. The provider is static state shared by all groups: a
// test that installs another one changes the conversions of every group used after that point.
class SpecSpecialFolders : public testing::Test {
 protected:
  void SetUp() override {
    // The mount points overlap on purpose. "/mnt/backup/deep/x" lies under both "/mnt/backup" and
    // "/mnt/backup/deep", and the deeper one must win, giving "Deep:x:". The volume "a:b" has the
    // colon form's own separator in its name.
    SpecialFolderGroup::SetVolumeTableProvider([] {
      return std::vector<SpecialFolderGroup::Volume>{
          {"Root HD", "/"}, {"Backup", "/mnt/backup"}, {"Deep", "/mnt/backup/deep"}, {"a:b", "/media/ab"}};
    });
  }
  // The provider outlives the test, so it is emptied here; otherwise the fixed table would still
  // answer in the live test at the end, which needs the real mounts.
  void TearDown() override { SpecialFolderGroup::SetVolumeTableProvider({}); }
};

}  // namespace

TEST_F(SpecSpecialFolders, Conversions) {
  struct Case {
    const char* given;
    const char* rule;
    const char* abs;
    const char* posix;
  };
  // A rule with a leading colon is on the root volume, and its absolute form puts "Root HD" in
  // front. Since ":" separates names, a colon inside a name is swapped for "/": "/srv/a:b" becomes
  // ":srv:a/b:" and must turn back into "/srv/a:b". A mount point matches whole names only, so
  // "/mnt/backupX" stays on the root volume. A trailing slash leaves an empty last name, hence
  // "::".
  const Case cases[] = {
      {"/home/ann/Archive", ":home:ann:Archive:", "Root HD:home:ann:Archive:", "/home/ann/Archive"},
      {"/mnt/backup", "Backup:", "Backup:", "/mnt/backup"},
      {"/mnt/backup/Projects", "Backup:Projects:", "Backup:Projects:", "/mnt/backup/Projects"},
      {"/mnt/backup/deep/x", "Deep:x:", "Deep:x:", "/mnt/backup/deep/x"},
      {"/mnt/backupX", ":mnt:backupX:", "Root HD:mnt:backupX:", "/mnt/backupX"},
      {"Root HD:Applications:", ":Applications:", "Root HD:Applications:", "/Applications"},
      {"/Volumes/Root HD/Users", ":Users:", "Root HD:Users:", "/Users"},
      {"/Volumes/Gone/x", "Gone:x:", "Gone:x:", "/Volumes/Gone/x"},
      {"/Volumes", ":Volumes:", "Root HD:Volumes:", "/Volumes"},
      {"/srv/a:b", ":srv:a/b:", "Root HD:srv:a/b:", "/srv/a:b"},
      {"/media/ab/x", "a/b:x:", "a/b:x:", "/media/ab/x"},
      {"/home/ann/Archive/", ":home:ann:Archive::", "Root HD:home:ann:Archive::", "/home/ann/Archive/"},
      {"/", ":", "Root HD:", "/"},
      {"/home/a\x01b", ":home:a\x01b:", "Root HD:home:a\x01b:", "/home/a\x01b"},  // no byte stands for ":"
      {"/srv/a\x01:b", ":srv:a\x01/b:", "Root HD:srv:a\x01/b:", "/srv/a\x01:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    SpecialFolderGroup g;
    EXPECT_EQ(g.RootVolName(), "Root HD");
    EXPECT_EQ(g.NormalizePath(c.given), c.rule);
    // A new group for each case lets the lists below be compared with exactly one entry.
    ASSERT_TRUE(g.Add(c.given, H::Exclude));
    EXPECT_EQ(g.AbsPaths(), std::vector<std::string>{c.abs});
    EXPECT_EQ(g.POSIXPaths(), std::vector<std::string>{c.posix});
    EXPECT_EQ(g.Type(c.posix), H::Exclude) << "a rule made from a POSIX path is found by its POSIX path";
    EXPECT_EQ(g.Type(c.abs), H::Exclude);
  }
}

TEST_F(SpecSpecialFolders, AddRemoveUpdate) {
  SpecialFolderGroup g;
  EXPECT_TRUE(g.Add("/home/ann/Archive", H::Exclude));
  // The colon form names the rule added above, so Add refuses it and the first kind, Exclude,
  // stays.
  EXPECT_FALSE(g.Add("Root HD:home:ann:Archive:", H::SearchSlowly));
  EXPECT_EQ(g.Count(), 1u);
  EXPECT_EQ(g.Type("/Volumes/Root HD/home/ann/Archive"), H::Exclude);
  EXPECT_TRUE(g.Add("/home/ann/Archive/", H::Exclude)) << "the trailing slash names a different rule";
  EXPECT_EQ(g.Count(), 2u);
  EXPECT_TRUE(g.Update("/home/ann/Archive", H::None));
  EXPECT_EQ(g.Type("/home/ann/Archive"), H::None);
  EXPECT_EQ(g.Count(), 2u) << "kind 0 keeps the rule";
  // Update does not create a rule for an unknown path: one added here would leave two after the
  // Remove below, not one.
  EXPECT_FALSE(g.Update("/nothing", H::Exclude));
  EXPECT_FALSE(g.Remove("/nothing"));
  EXPECT_TRUE(g.Remove("/home/ann/Archive/"));
  EXPECT_EQ(g.Count(), 1u);
  EXPECT_EQ(g.Type("/home/ANN/Archive"), H::None) << "paths compare byte for byte";
}

TEST_F(SpecSpecialFolders, StoredForm) {
  SpecialFolderGroup g;
  g.Add("/home/ann/Archive", H::Exclude);
  g.Add("/mnt/backup", H::SearchSlowly);
  g.Add("/opt", H::None);
  PlistValue v = g.Export();
  const PlistValue::Dict* d = v.DictPtr();
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->size(), 3u);
  EXPECT_EQ(d->at("Root HD:home:ann:Archive:")["exclude"], PlistValue(true));
  EXPECT_EQ(d->at("Backup:")["searchSlowly"], PlistValue(true));
  // A rule of kind None is still written, as an empty inner dictionary under its path, so it is
  // not lost when stored.
  EXPECT_TRUE(d->at("Root HD:opt:").DictPtr()->empty());

  SpecialFolderGroup copy(g);
  EXPECT_EQ(copy.AbsPaths(), g.AbsPaths());
  EXPECT_EQ(copy.Type("/opt"), H::None);
  EXPECT_EQ(copy.Type("/mnt/backup"), H::SearchSlowly);
  copy.Remove("/opt");
  EXPECT_EQ(g.Count(), 3u) << "a copy is independent";

  // POSIX keys, an entry of the wrong kind, case of the inner keys.
  PlistValue::Dict in;
  in["/srv/data"] = PlistValue(PlistValue::Dict{{"Exclude", PlistValue(true)}});
  // The integer 1 counts as true, and the volume need not be in the table.
  in["Other:x:"] = PlistValue(PlistValue::Dict{{"SEARCHSLOWLY", PlistValue(int64_t(1))}});
  // Import skips this entry and keeps the other two.
  in["Root HD:y:"] = PlistValue(std::string("not a dictionary"));
  SpecialFolderGroup imported;
  imported.Import(PlistValue(in));
  EXPECT_EQ(imported.Count(), 2u);
  EXPECT_EQ(imported.Type("/srv/data"), H::Exclude);
  EXPECT_EQ(imported.Type("Other:x:"), H::SearchSlowly);

  for (const PlistValue& junk : {PlistValue(), PlistValue(int64_t(3)), PlistValue(PlistValue::Array{})}) {
    // Starting from the three rules of g shows that Import replaces what the group held: a value
    // that is not a dictionary leaves it empty.
    SpecialFolderGroup j(g);
    j.Import(junk);
    EXPECT_EQ(j.Count(), 0u);
  }
}

TEST_F(SpecSpecialFolders, RulesReadBackAreTheRulesStored) {
  // Stored and read back, every rule is the one that was stored, byte for
  // byte: names with ":" or control bytes, a volume whose name begins with
  // ":" (its rule path begins with "/", like a POSIX path), volumes not mounted.
  const char* const paths[] = {
      "/Volumes/:Other/x",  "/Volumes/:Other",    "/home/a\x01b",
      "/srv/a:b/c\x01:",    "/media/ab/x",        "/mnt/backup/deep",
      "/Volumes/Gone/x/y",  "/home/ann/Archive/", "/",
      "/Volumes/a\x01/b:c",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(testing::PrintToString(std::string(path)));
    SpecialFolderGroup g;
    ASSERT_TRUE(g.Add(path, H::SearchSlowly));
    SpecialFolderGroup back;
    // Import also takes POSIX keys, so it has to tell a stored "/Other:x:", made from
    // "/Volumes/:Other/x", from a key such as "/srv/data".
    back.Import(g.Export());
    EXPECT_EQ(back.AbsPaths(), g.AbsPaths());
    EXPECT_EQ(back.POSIXPaths(), g.POSIXPaths());
    // Compared with the original text too, since a loss already made by Add would be the same in
    // both groups.
    EXPECT_EQ(back.POSIXPaths(), std::vector<std::string>{path});
    EXPECT_EQ(back.Type(path), H::SearchSlowly);
    EXPECT_EQ(back.Export(), g.Export()) << "stored again unchanged";
  }
}

TEST_F(SpecSpecialFolders, RenamedStartupVolumeKeepsOldNameInKeys) {
  SpecialFolderGroup g;
  g.Add("/home/ann", H::Exclude);
  PlistValue stored = g.Export();
  // The key was exported before this change and names "Root HD" outright. No volume has that name
  // now, so the rule reads back as one on an unmounted volume, under "/Volumes/Root HD".
  SpecialFolderGroup::SetVolumeTableProvider([] { return std::vector<SpecialFolderGroup::Volume>{{"New Name", "/"}}; });
  SpecialFolderGroup later;
  later.Import(stored);
  EXPECT_EQ(later.AbsPaths(), std::vector<std::string>{"Root HD:home:ann:"});
  EXPECT_EQ(later.POSIXPaths(), std::vector<std::string>{"/Volumes/Root HD/home/ann"});
}

TEST_F(SpecSpecialFolders, ConfigDerivesItsListsFromTheRegisteredGroup) {
  SpecialFolderGroup::RegisterWithConfig();
  auto rules = Config::SpecialFolders();
  rules->Add("/mnt/backup", H::SearchSlowly);
  rules->Add("/", H::SearchSlowly);
  rules->Add("/home/ann/tmp", H::Exclude);
  // The edited group is moved into Config, so rules must not be used after this.
  Config::SetSpecialFolders(std::move(rules));
  auto slow = Config::NoFastSearchOnVolNames();
  // Sorted so that the check does not depend on the order of the names.
  std::sort(slow.begin(), slow.end());
  EXPECT_EQ(slow, (std::vector<std::string>{"Backup", "Root HD"}));
  auto excluded = Config::ExcludedPOSIXPaths();
  EXPECT_EQ(excluded, (std::set<std::string>{"/home/ann/tmp"}));
  EXPECT_EQ(Config::ExcludedAbsPaths(), (std::set<std::string>{"Root HD:home:ann:tmp:"}));
}

// The real volume table of this machine (mountinfo): a second mount such as
// /dev/shm is named by its volume, and both forms lead back to the path.
TEST(SpecSpecialFoldersLive, RoundTripThroughTheMountedVolumes) {
  SpecialFolderGroup g;
  // The name differs between machines, so the test can only ask that there is one.
  EXPECT_FALSE(g.RootVolName().empty());
  std::vector<std::string> paths{"/proc/self"};
  if (zvtest::HaveDevShm()) paths.push_back("/dev/shm/zv-spec");
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    SpecialFolderGroup one;
    ASSERT_TRUE(one.Add(p, H::Exclude));
    EXPECT_EQ(one.POSIXPaths(), std::vector<std::string>{p});
    EXPECT_EQ(one.Type(p), H::Exclude);
    EXPECT_EQ(one.Type(one.AbsPaths().front()), H::Exclude);
  }
  if (zvtest::HaveDevShm()) {
    // A leading colon would place the path on the root volume.
    EXPECT_NE(g.NormalizePath("/dev/shm/zv-spec").front(), ':') << "its own volume";
  }
}
