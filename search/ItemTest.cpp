// The test of one entry against one criterion, and what that test needs.
//
// The walker asks WhatItNeeds() once per search and builds each entry's
// information lazily: the name test (NameTest) runs on the raw d_name before
// anything is stat'ed; statx is called with the smallest mask the criteria
// need and only for entries that passed the name; the content test opens a
// file only after every cheaper criterion passed. Everything here is const
// and keeps no state, so many walker threads call it at once.
#include <sys/stat.h>

#include <QString>
#include <cstring>

#include "core/Exceptions.h"
#include "search/ContentPatterns.h"
#include "search/ItemTest.h"
#include "search/NameMatcher.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

namespace {

// The object as a 32-bit integer: leading decimal digits (with a sign), 0 when none.
int64_t objAsInt(const SearchSpec::Object& o) {
  if (const auto* n = std::get_if<int64_t>(&o)) return *n;
  std::string s = SearchSpec::ObjectText(o);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < (int64_t(1) << 40)) v = v * 10 + (s[i++] - '0');
  return neg ? -v : v;
}

// A four-character code as its four bytes, high byte first.
std::string codeText(uint32_t code) {
  std::string s(4, '\0');
  s[0] = char(code >> 24);
  s[1] = char(code >> 16);
  s[2] = char(code >> 8);
  s[3] = char(code);
  return s;
}

// The object text in the one-byte form codes are compared in (Latin-1 for
// the characters it has; others cannot occur in a code).
std::string codeObjectBytes(const std::string& utf8) {
  QString q = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  QByteArray b = q.toLatin1();
  return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

SearchSpec::Needs SearchSpec::WhatItNeeds() const {
  Needs n;
  switch (subj) {
    case kName:
    case kCaseSensitiveNames:
    case kCaseSensitiveContent: n.nameOnly = true; break;
    case kPath:
    case kFolderNames: n.parentPath = true; break;
    case kCreationDate: n.statxMask = STATX_BTIME; break;
    case kModificationDate: n.statxMask = STATX_MTIME; break;
    case kFileSize:
      n.statxMask = STATX_SIZE | STATX_TYPE;
      n.type = true;
      break;
    case kResourceSize:
      n.type = true;
      n.rsrcSize = true;
      break;
    case kLabel: n.label = true; break;
    case kFileTypeCode:
    case kCreatorCode: n.finderInfo = true; break;
    case kIsFolder:
    case kIsAlias: n.type = true; break;
    case kOwnerID: n.statxMask = STATX_UID; break;
    case kGroupID: n.statxMask = STATX_GID; break;
    case kFileContent:
      n.statxMask = STATX_SIZE | STATX_TYPE;
      n.type = true;
      n.content = true;
      break;
    default: break;  // Kind and the option subjects never match: nothing to read
  }
  return n;
}

bool SearchSpec::NameTest(const char* name, size_t len) const {
  if (subj != kName) return true;
  return mName && mName->Test(std::string_view(name, len));
}

bool SearchSpec::CheckName(std::string_view candidate) const { return mName && mName->Test(candidate); }

bool SearchSpec::Matches(const ItemView& item, ContentBuffer* buffer, const std::atomic<bool>* stop) const {
  const MacFS::FSCatalogInfo* cat = item.cat;
  switch (subj) {
    case kName: return CheckName(item.name);
    case kPath: return !item.parentPath.empty() && CheckName(item.parentPath);
    case kFolderNames: {
      if (item.parentPath.empty()) return false;
      // Every component, empty ones included ("/a" gives "" and "a").
      std::string_view p = item.parentPath;
      size_t start = 0;
      for (;;) {
        size_t slash = p.find('/', start);
        std::string_view part =
            p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        bool ok = CheckName(part);
        if (!mIsNegativeNameTest && ok) return true;
        if (mIsNegativeNameTest && !ok) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
      }
      return mIsNegativeNameTest;
    }
    case kCreationDate:
    case kModificationDate: {
      if (!cat) return false;
      Date d = MacFS::DateFromUTC(subj == kCreationDate ? cat->createDate : cat->contentModDate);
      // The upper bound is the first instant after the range (the next
      // midnight), as in the catalog-search block: outside.
      return (!hasLowerDate || d >= mLowerDate) && (!hasUpperDate || d < mUpperDate);
    }
    case kFileTypeCode:
    case kCreatorCode: {
      if (!cat) return false;
      uint32_t code = subj == kFileTypeCode ? cat->finderInfo.fdType : cat->finderInfo.fdCreator;
      return codeText(code) == codeObjectBytes(ObjText());
    }
    case kOwnerID: return cat && int64_t(cat->permissions.ownerID) == objAsInt(mobj);
    case kGroupID: return cat && int64_t(cat->permissions.groupID) == objAsInt(mobj);
    case kIsFolder: return item.isDirectory == (verb == kYes);
    case kIsAlias: return item.isSymlink == (verb == kYes);
    case kFileSize:
    case kResourceSize: {
      if (item.isDirectory || !cat) return false;
      int64_t n = ObjAsSize();
      if (n < 0) return false;
      uint64_t v = subj == kFileSize ? cat->dataLogicalSize : cat->rsrcLogicalSize;
      switch (verb) {
        case kNumEquals: return v == uint64_t(n);
        case kGreaterThan: return v > uint64_t(n);
        case kLessThan: return v < uint64_t(n);
        default: return false;  // reported once, when the search was prepared
      }
    }
    case kLabel: return cat && ((cat->finderInfo.fdFlags & MacFS::kFinderFlagLabelMask) >> 1) == objAsInt(mobj);
    case kCaseSensitiveNames:
    case kCaseSensitiveContent: return true;
    case kFileContent: {
      if (item.isDirectory || verb != 0 || !mContent) return false;
      if (!item.isRegular && !item.isSymlink) return false;
      uint64_t size = cat ? cat->dataLogicalSize : 0;
      ContentBuffer& buf = buffer ? *buffer : ContentBuffer::ForThisThread();
      return mContent->MatchFile(item.dirfd, item.openName, size, item.isSymlink, buf, stop, item.openDev,
                                 item.openIno);
    }
    default: return false;
  }
}
