// URLs: NULL URLs, relative URLs, file URLs of raw byte paths and back,
// parts, and the tag resource values of an item.
#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include "core/Exceptions.h"
#include "fs/CFURL.h"
#include "fs/Ref.h"
#include "fs/URLResource.h"
#include "zvtest/TempTree.h"

namespace {

using CoreFoundation::CFURL;

TEST(ItemsCFURL, NullURLAnswersEmpty) {
  for (const CFURL& u : {CFURL("not a url with spaces"), CFURL(""), CFURL(FolderItem())}) {
    EXPECT_TRUE(u.IsNULL());
    EXPECT_EQ(u.StringValue(), "");
    EXPECT_EQ(u.Path(), "");
    EXPECT_EQ(u.Kind(), "");
    EXPECT_EQ(u.LabelName(), "");
    EXPECT_TRUE(u.Item().IsNull());
    EXPECT_FALSE(u.BaseURL().has_value());
    EXPECT_TRUE(u.Icon().isNull());
    EXPECT_TRUE(u.AbsoluteURL().IsNULL());
  }
  EXPECT_TRUE(CFURL::CreateFromFSRef(MacFS::Ref::FromKnown("/nonexistent-zv/x", 0, 0)).IsNULL());
}

TEST(ItemsCFURL, RelativeToBase) {
  CFURL base("http://user@example.org/docs/");
  CFURL rel(&base, "page.html?a=%41%42&b=%26");
  EXPECT_EQ(rel.RelativeURL(), "page.html?a=%41%42&b=%26");
  EXPECT_EQ(rel.StringValue(), "http://user@example.org/docs/page.html?a=%41%42&b=%26");
  ASSERT_TRUE(rel.BaseURL().has_value());
  EXPECT_EQ(rel.BaseURL()->StringValue(), base.StringValue());
  EXPECT_EQ(rel.Scheme(), "http");
  EXPECT_EQ(rel.HostName(), "example.org");
  EXPECT_EQ(rel.UserName(), "user");
  EXPECT_EQ(rel.QueryString(), "a=AB&b=&");
  EXPECT_EQ(rel.QueryString("&"), "a=AB&b=%26");
  EXPECT_EQ(rel.Path(), "");  // not a file URL
  CFURL plain("file:///tmp/x");
  EXPECT_FALSE(plain.BaseURL().has_value());
  EXPECT_EQ(plain.RelativeURL(), plain.StringValue());
  EXPECT_EQ(plain.Scheme(), "file");
  EXPECT_EQ(plain.HostName(), "");
}

TEST(ItemsCFURL, FileURLsKeepRawBytes) {
  zvtest::TempTree t;
  const std::string odd = std::string("caf\xC3\xA9 #1%\xFF");  // UTF-8, specials and a byte that is not UTF-8
  t.text(odd, "x").dir("folder");
  FolderItem item(t.path(odd));
  CFURL u(item);
  ASSERT_FALSE(u.IsNULL());
  EXPECT_EQ(u.Path(), t.path(odd));
  EXPECT_EQ(u.Item(), item);
  EXPECT_NE(u.StringValue().find("caf%C3%A9%20%231%25%FF"), std::string::npos);
  EXPECT_TRUE(u.Equals(CFURL(FolderItem(t.path(odd)))));
  EXPECT_EQ(u.Hash(), CFURL(FolderItem(t.path(odd))).Hash());
  CFURL dir(FolderItem(t.path("folder")));
  EXPECT_EQ(dir.StringValue().back(), '/');
  EXPECT_EQ(dir.Path(), t.path("folder"));
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("folder"));
  ASSERT_TRUE(ref);
  EXPECT_EQ(CFURL::CreateFromFSRef(*ref).StringValue(), dir.StringValue());
  EXPECT_EQ(CFURL::CreateFromPOSIXPath(t.path("folder"), true).StringValue(), dir.StringValue());
  std::string longPath = "/" + std::string(3000, 'a');
  EXPECT_EQ(CFURL::CreateFromPOSIXPath(longPath, false).Path(), longPath);
  EXPECT_FALSE(u.Kind().empty());
  EXPECT_FALSE(u.Icon(16).isNull());
  EXPECT_EQ(u.Icon(16).width(), 16);
}

// "%00" would make the system read the path only up to the NUL: another
// file or folder than the one the URL names. Such a URL names no path,
// whether it comes as text (clipboard, D-Bus) or as a QUrl (a drop).
TEST(ItemsCFURL, APathThatDecodesToANulNamesNoFile) {
  struct Case {
    const char* name;
    const char* url;
    std::string path;
  } cases[] = {
      {"a NUL inside", "file:///home/ann/secret%00/etc/passwd", ""},
      {"a NUL at the end", "file:///etc/passwd%00", ""},
      {"a NUL in the host form", "file://localhost/tmp/a%00b", ""},
      {"other escapes stay bytes", "file:///tmp/a%20b%FF", std::string("/tmp/a b\xFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CoreFoundation::CFURL(c.url).Path(), c.path);
    if (std::string(c.url).rfind("file:", 0) == 0)
      EXPECT_EQ(CoreFoundation::LocalPathOfURL(QUrl::fromEncoded(c.url)), c.path);
  }
  EXPECT_EQ(CoreFoundation::LocalPathOfURL(QUrl("https://example.org/a")), "");
}

TEST(ItemsURLResource, TagsAndLabelName) {
  zvtest::TempTree t;
  t.text("f", "x");
  if (!t.xattr("f", "user.xdg.tags", "Work,green,Urgent")) GTEST_SKIP() << "no user xattrs here";
  CFURL u(FolderItem(t.path("f")));
  Cocoa::SimpleNSURL s(u);
  EXPECT_EQ(s.Tags(), (std::vector<std::string>{"Work", "green", "Urgent"}));
  EXPECT_EQ(u.LabelName(), "Green");
  EXPECT_TRUE(s.SetResourceValue(Cocoa::SimpleNSURL::NSURLTagNamesKey(), std::vector<std::string>{"A", "Red"}));
  EXPECT_EQ(s.Tags(), (std::vector<std::string>{"A", "Red"}));
  EXPECT_EQ(u.LabelName(), "Red");
  // Setting a label rewrites only the colour tag, never the user's other tags.
  auto ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(t.path("f"));
  ASSERT_TRUE(ref);
  ref->SetLabel(4);  // a colour other than red
  auto after = s.Tags();
  ASSERT_TRUE(after);
  EXPECT_NE(std::find(after->begin(), after->end(), "A"), after->end());
  EXPECT_EQ(std::find(after->begin(), after->end(), "Red"), after->end());
  // Removing the value removes every tag.
  EXPECT_TRUE(s.SetResourceValue(Cocoa::SimpleNSURL::NSURLTagNamesKey(), std::nullopt));
  EXPECT_FALSE(s.Tags().has_value());
  EXPECT_FALSE(s.ResourceValue("NSURLOtherKey").has_value());
  EXPECT_THROW(Cocoa::SimpleNSURL{CFURL()}, Exceptions::NilObjectException);
}

TEST(ItemsURLResource, BookmarkMakesLink) {
  zvtest::TempTree t;
  t.text("target", "x");
  Cocoa::SimpleNSURL target(CFURL(FolderItem(t.path("target"))));
  auto data = target.BookmarkData(1024);
  ASSERT_TRUE(data);
  Cocoa::SimpleNSURL alias(CFURL::CreateFromPOSIXPath(t.path("alias"), false));
  std::string error;
  EXPECT_TRUE(Cocoa::SimpleNSURL::WriteBookmark(*data, alias, 0, error));
  EXPECT_TRUE(FolderItem(t.path("alias")).IsSymlink());
  EXPECT_FALSE(Cocoa::SimpleNSURL::WriteBookmark(*data, alias, 0, error));  // never replaces
  EXPECT_FALSE(error.empty());
}

}  // namespace
