// File-content matching. See ContentPatterns.h for the design; the notes here
// are about the buffer.
//
// The read buffer of a thread is [overlap | chunk]. A read lands at offset
// `overlap`; the searched region is the bytes kept from before (at most
// `overlap` of them, right in front of the read) plus the bytes read. After
// the search, the last `overlap` bytes of the region are moved to the front
// so that they end at offset `overlap`, where the next read continues. The
// overlap is the longest run of file bytes a match can take, so a match
// that starts in one chunk and ends in the next lies wholly in the next
// region.
//
// The scan's expressions (see formExpression) state the folding rule of
// MatchRegionByFolding as sets of file bytes, so that both give the same
// answer on any bytes: a form folded by the byte table takes, per byte, every
// byte the table folds alike; a UTF-8 form folded per code point takes, per
// folded character, the UTF-8 of every code point that folds to it (a lead
// byte always begins a sequence of its own, and bytes the decoder copies as
// they are cannot make a character of a valid text, so a folded text in the
// copy stands for such sequences one after another in the file); a UTF-16
// form takes, per code unit, every unit that folds to it.
#include "search/ContentPatterns.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hs/hs.h>

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "fs/ParallelWalk.h"
#include "search/NameMatcher.h"

namespace {

std::atomic<size_t> gShortReadCap{0};
std::atomic<ContentPatterns::ReadHook> gReadHook{nullptr};

// Byte-wise fold: ASCII letters and the Latin-1 capitals (but the
// multiplication sign) to small letters. For an ASCII pattern it folds any
// encoding of the text: the changed high bytes cannot take part in a match
// of an ASCII pattern.
constexpr std::array<unsigned char, 256> makeTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int c = i;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
    t[size_t(i)] = static_cast<unsigned char>(c);
  }
  return t;
}
constexpr std::array<unsigned char, 256> kFold = makeTable();

void foldTable(const char* in, size_t n, char* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  unsigned char* d = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < n; ++i) d[i] = kFold[s[i]];
}

void appendUtf8(char32_t c, std::vector<char>& out) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// UTF-8 with every code point simply case-folded; bytes that are no valid
// sequence are copied as they are (they can only match themselves), and so
// is the lead byte of an overlong form (a code point in more bytes than it
// needs, which UTF-8 forbids: no character of a text).
void foldUtf8(const char* in, size_t n, std::vector<char>& out) {
  out.clear();
  out.reserve(n + n / 2 + 8);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(char(kFold[c]));
      ++i;
      continue;
    }
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len && i + len <= n;
    char32_t cp = 0;
    if (ok) {
      cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len && ok; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      if (ok && cp < (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u)) ok = false;  // overlong
    }
    if (!ok) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    appendUtf8(QChar::toCaseFolded(cp), out);
    i += len;
  }
}

// A UTF-16 code unit simply case-folded; a surrogate stays as it is.
char16_t foldUnit(char16_t u) {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
  if (u >= 0xD800 && u <= 0xDFFF) return u;
  return char16_t(QChar::toCaseFolded(char32_t(u)));
}

// UTF-16 code units folded one by one, starting at byte `align`.
void foldUtf16(const char* in, size_t n, size_t align, bool bigEndian, std::vector<char>& out) {
  out.resize(n > align ? n - align : 0);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in) + align;
  size_t m = out.size();
  size_t i = 0;
  for (; i + 1 < m; i += 2) {
    const char16_t u = foldUnit(bigEndian ? char16_t(s[i] << 8 | s[i + 1]) : char16_t(s[i + 1] << 8 | s[i]));
    if (bigEndian) {
      out[i] = char(u >> 8);
      out[i + 1] = char(u & 0xFF);
    } else {
      out[i] = char(u & 0xFF);
      out[i + 1] = char(u >> 8);
    }
  }
  if (i < m) out[i] = char(s[i]);
}

std::string foldUtf16Pattern(const std::string& bytes, bool bigEndian) {
  std::vector<char> out;
  foldUtf16(bytes.data(), bytes.size(), 0, bigEndian, out);
  return std::string(out.begin(), out.end());
}

// A hit of `needle` at an offset of `hay` that is even in the file, whose
// offset `phase` (0 or 1, modulo 2) `hay` starts at.
bool findAligned(const char* hay, size_t n, const std::string& needle, unsigned phase) {
  size_t from = 0;
  while (from < n) {
    const void* hit = memmem(hay + from, n - from, needle.data(), needle.size());
    if (!hit) return false;
    size_t off = size_t(static_cast<const char*>(hit) - hay);
    if (((off + phase) & 1) == 0) return true;
    from = off + 1;
  }
  return false;
}

bool isUtf16(ContentPatterns::Enc enc) {
  return enc == ContentPatterns::Enc::UTF16LE || enc == ContentPatterns::Enc::UTF16BE;
}

bool isAsciiText(std::string_view s) {
  for (unsigned char c : s)
    if (c & 0x80) return false;
  return true;
}

// The code points x with QChar::toCaseFolded(x) == `folded`, by folded
// code point (only those that fold to another; made once).
const std::unordered_map<char32_t, std::vector<char32_t>>& foldSources() {
  static const auto map = [] {
    std::unordered_map<char32_t, std::vector<char32_t>> m;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char32_t f = QChar::toCaseFolded(c);
      if (f != c) m[f].push_back(c);
    }
    return m;
  }();
  return map;
}

std::string utf8Of(char32_t c) {
  std::vector<char> out;
  appendUtf8(c, out);
  return std::string(out.begin(), out.end());
}

// Code points of valid UTF-8 (a folded pattern).
std::vector<char32_t> codePoints(const std::string& s) {
  std::vector<char32_t> out;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = b[i];
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Per position of a form, the byte strings of a file that stand for it.
using Positions = std::vector<std::vector<std::string>>;

Positions formPositions(const ContentPatterns::Pattern& pat, bool caseSensitive) {
  Positions pos;
  if (caseSensitive) {
    for (char c : pat.bytes) pos.push_back({std::string(1, c)});
  } else if (pat.asciiOnly || pat.enc == ContentPatterns::Enc::Latin1) {
    for (char c : pat.bytes) {
      std::vector<std::string> alts;
      for (int d = 0; d < 256; ++d)
        if (kFold[size_t(d)] == kFold[static_cast<unsigned char>(c)]) alts.emplace_back(1, char(d));
      pos.push_back(std::move(alts));
    }
  } else if (pat.enc == ContentPatterns::Enc::UTF8) {
    const auto& sources = foldSources();
    for (char32_t q : codePoints(pat.folded)) {
      std::vector<char32_t> from;
      if (QChar::toCaseFolded(q) == q) from.push_back(q);
      if (auto it = sources.find(q); it != sources.end()) from.insert(from.end(), it->second.begin(), it->second.end());
      std::vector<std::string> alts;
      for (char32_t x : from) alts.push_back(utf8Of(x));
      pos.push_back(std::move(alts));
    }
  } else {
    const bool be = pat.enc == ContentPatterns::Enc::UTF16BE;
    const unsigned char* f = reinterpret_cast<const unsigned char*>(pat.folded.data());
    std::vector<char16_t> units;
    for (size_t i = 0; i + 1 < pat.folded.size(); i += 2)
      units.push_back(be ? char16_t(f[i] << 8 | f[i + 1]) : char16_t(f[i + 1] << 8 | f[i]));
    // Every unit by the unit it folds to (those that fold to another; made once).
    static const auto unitSources = [] {
      std::unordered_map<char16_t, std::vector<char16_t>> m;
      for (uint32_t u = 0; u <= 0xFFFF; ++u)
        if (foldUnit(char16_t(u)) != u) m[foldUnit(char16_t(u))].push_back(char16_t(u));
      return m;
    }();
    for (char16_t q : units) {
      std::vector<char16_t> from;
      if (foldUnit(q) == q) from.push_back(q);
      if (auto it = unitSources.find(q); it != unitSources.end())
        from.insert(from.end(), it->second.begin(), it->second.end());
      std::vector<std::string> alts;
      for (char16_t u : from) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        alts.push_back(be ? std::string{hi, lo} : std::string{lo, hi});
      }
      pos.push_back(std::move(alts));
    }
  }
  return pos;
}

// The expression of a form's positions, every byte written as \xHH.
std::string formExpression(const Positions& pos) {
  auto hex = [](std::string& out, const std::string& bytes) {
    char b[5];
    for (unsigned char c : bytes) {
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  };
  std::string e;
  for (const auto& alts : pos) {
    if (alts.size() == 1) {
      hex(e, alts.front());
      continue;
    }
    const bool bytes = std::all_of(alts.begin(), alts.end(), [](const std::string& a) { return a.size() == 1; });
    e += bytes ? "[" : "(?:";
    for (size_t i = 0; i < alts.size(); ++i) {
      if (i && !bytes) e += '|';
      hex(e, alts[i]);
    }
    e += bytes ? "]" : ")";
  }
  return e;
}

std::atomic<uint64_t> gSerial{0};

// The longest start of a form compiled into the scan's expression: the
// time to compile grows fast with the characters that have several byte
// forms, and a start this long is rare enough in a file that checking each
// hit of it costs nothing worth counting.
constexpr size_t kScannedPositions = 16;

struct ScanState {
  const ContentPatterns* self;
  const char* data;
  size_t len;
  ContentBuffer* buf;
  int bom;
  unsigned phase;
  size_t forms;        // forms in the database scanned
  size_t budget;       // bytes the checks of a long form's start may fold in this region
  size_t checked = 0;  // bytes they folded so far
  bool found = false;
  bool overBudget = false;
};

std::atomic<ContentPatterns::DropHitHook> gDropHit{nullptr};
std::atomic<int> gTrustShared{-1};

// Whether bytes hold one of 0x80 or more.
bool hasHighByte(const char* data, size_t len) {
  size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    uint64_t any = 0;
    for (size_t k = 0; k < 64; k += 8) {
      uint64_t word;
      std::memcpy(&word, data + i + k, 8);
      any |= word;
    }
    if (any & 0x8080808080808080ull) return true;
  }
  for (; i < len; ++i)
    if (static_cast<unsigned char>(data[i]) & 0x80) return true;
  return false;
}

// `data` copied into the buffer's padded copy, at the same offset from a
// 64-byte boundary (a scan's loads depend on it), with kScanSlack zero
// bytes after it.
const char* withSlack(const char* data, size_t len, ContentBuffer& buf) {
  constexpr size_t kLine = 64;
  const size_t need = kLine - 1 + len + ContentPatterns::kScanSlack;
  if (buf.padded.size() < need) buf.padded.resize(need);
  char* base = buf.padded.data();
  char* at = base + (reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(base)) % kLine;
  if (len) std::memcpy(at, data, len);
  std::memset(at + len, 0, ContentPatterns::kScanSlack);
  return at;
}

}  // namespace

// A hit of a form's expression at a region's offset `to`: a match when the
// expression is the whole form (and a UTF-16 one starts a code unit), else
// a candidate whose bytes are checked by folding them.
int ContentPatterns::OnScanHit(unsigned int id, unsigned long long to, void* context) {
  auto* st = static_cast<ScanState*>(context);
  if (DropHitHook drop = gDropHit.load(std::memory_order_relaxed); drop && drop(st->forms, to, st->len)) return 0;
  const Pattern& pat = st->self->mPatterns[id];
  if (st->bom >= 0 && int(pat.enc) != st->bom) return 0;
  if (pat.scanWhole) {
    if (isUtf16(pat.enc) && ((to - pat.maxSpan + st->phase) & 1) != 0) return 0;  // inside a code unit
    st->found = true;
    return 1;
  }
  // The form's start ended at `to`: the whole form lies in these bytes if
  // anywhere. (They may begin inside an earlier character: bytes that
  // continue a character cannot begin a match, and the folding is in step
  // again after them.)
  const size_t from = to > pat.scanMax ? size_t(to - pat.scanMax) : 0;
  const size_t end = std::min(st->len, size_t(to - pat.scanMin) + pat.maxSpan);
  // Where the start repeats (a run of one letter, an indented line), a check
  // at every hit would take time quadratic in the text's length: past a
  // budget of an eighth of the region, the scan stops and the whole region is
  // folded once instead, so the time stays linear in the bytes read.
  st->checked += end - from;
  if (st->checked > st->budget) {
    st->overBudget = true;
    return 1;
  }
  if (st->self->MatchRegionByFolding(st->data + from, end - from, st->bom, *st->buf, st->phase + unsigned(from & 1))) {
    st->found = true;
    return 1;
  }
  return 0;
}

namespace {

int onScanHit(unsigned int id, unsigned long long /*from*/, unsigned long long to, unsigned int /*flags*/,
              void* context) {
  return ContentPatterns::OnScanHit(id, to, context);
}

// A read may wait on the disk: on a walk worker it is marked as such, so
// that the walk can start a stand-in (ParallelWalk::WaitScope). `at` < 0:
// from the descriptor's position (read), else from that offset (pread).
ssize_t readSome(int fd, char* dst, size_t want, off_t at) {
  size_t cap = gShortReadCap.load(std::memory_order_relaxed);
  if (cap && want > cap) want = cap;
  ParallelWalk::WaitScope waiting;
  if (ContentPatterns::ReadHook hook = gReadHook.load(std::memory_order_acquire)) hook();
  for (;;) {
    ssize_t n = at < 0 ? ::read(fd, dst, want) : ::pread(fd, dst, want, at);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// The bytes of one open file in order, as the matcher searches them, up to
// the size the catalog gave.
//
// A file of one chunk or less is read as it comes. A longer one is asked
// once (SEEK_HOLE from 0) whether it has a hole before that size; without
// one (the usual case, and every file system that keeps no holes) it is read
// as it comes, by pread since the question moved the position. A file with
// holes is read extent by extent (SEEK_DATA, SEEK_HOLE), and a hole, whose
// bytes read as zeros, is given as zeros without reading it: the whole hole
// when it is short, else 2 × the longest pattern's length (one more when
// the hole's length is odd). That keeps every match the whole zero run
// would give: a match reaching into the hole from the data before it (or
// from the data after it) covers fewer zeros than a pattern's length; a
// match wholly in the hole (a pattern of zeros alone) needs its length plus
// one zeros to have both alignments; a match across the whole hole needs a
// hole shorter than a pattern, which is never shortened. The shortened run
// keeps the hole's length modulo 2, so every byte after it lies at an
// offset of the same parity as in the file, which is all the UTF-16
// patterns ask of an offset.
class FileBytes {
 public:
  FileBytes(int fd, uint64_t size, size_t chunk, size_t tail) : mFd(fd), mEnd(size), mTail(tail) {
    if (size <= chunk) return;
    off_t hole;
    {
      ParallelWalk::WaitScope waiting;
      hole = ::lseek(fd, 0, SEEK_HOLE);
    }
    if (hole < 0) return;  // not seekable or no such question: read() from 0
    mPread = true;
    if (uint64_t(hole) >= size) return;
    // A first hole before the catalog's size, or the end of a file that
    // shrank since: the bytes up to its present end are all there is.
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    if (uint64_t(st.st_size) < mEnd) mEnd = uint64_t(st.st_size);
    if (uint64_t(hole) >= mEnd) return;
    mSparse = true;
    mDataEnd = uint64_t(hole);
  }

  /// The next bytes (at most `want`) into `dst`: their number, 0 at the end,
  /// -1 on an error.
  ssize_t Next(char* dst, size_t want) {
    for (;;) {
      if (mZeros > 0) {
        size_t n = mZeros < want ? size_t(mZeros) : want;
        std::memset(dst, 0, n);
        mZeros -= n;
        if (mZeros == 0) mPos = mAfterHole;
        return ssize_t(n);
      }
      if (mPos >= mEnd) return 0;
      if (!mSparse || mPos < mDataEnd) {
        uint64_t left = (mSparse ? mDataEnd : mEnd) - mPos;
        if (left < want) want = size_t(left);
        ssize_t n = readSome(mFd, dst, want, mPread ? off_t(mPos) : off_t(-1));
        if (n > 0) {
          mPos += uint64_t(n);
          bytesRead += uint64_t(n);
        }
        return n;  // 0: the file ended early (it shrank)
      }
      NextExtent();
    }
  }

  uint64_t bytesRead = 0;

 private:
  // At the start of a hole (mPos == mDataEnd): the zeros standing for it,
  // and the data extent after it.
  void NextExtent() {
    ParallelWalk::WaitScope waiting;
    uint64_t data = mEnd;
    off_t d = ::lseek(mFd, off_t(mPos), SEEK_DATA);
    if (d >= 0) {
      if (uint64_t(d) < data) data = uint64_t(d);
    } else if (errno == ENXIO) {
      // No data up to the file's end: a hole to its end, or it shrank.
      struct stat st;
      if (::fstat(mFd, &st) == 0 && uint64_t(st.st_size) < mEnd) mEnd = data = std::max(uint64_t(st.st_size), mPos);
    } else {
      data = mPos;  // the question failed: read on plainly
    }
    if (data > mPos) {
      uint64_t hole = data - mPos;
      uint64_t shortened = 2 * uint64_t(mTail) + (hole & 1);
      mZeros = hole > shortened ? shortened : hole;
      mAfterHole = data;
    }
    mDataEnd = mEnd;
    if (data < mEnd && d >= 0) {
      off_t h = ::lseek(mFd, off_t(data), SEEK_HOLE);
      if (h >= 0 && uint64_t(h) > data && uint64_t(h) < mEnd) mDataEnd = uint64_t(h);
    }
  }

  int mFd;
  uint64_t mEnd;
  size_t mTail;
  bool mPread = false;    ///< the position was moved: pread at mPos
  bool mSparse = false;   ///< the file has a hole before mEnd
  uint64_t mPos = 0;      ///< file offset of the next byte
  uint64_t mDataEnd = 0;  ///< end of the data extent at mPos (sparse)
  uint64_t mZeros = 0;    ///< zeros still to give for the hole at mPos
  uint64_t mAfterHole = 0;
};

}  // namespace

ContentBuffer::~ContentBuffer() {
  if (scratch) hs_free_scratch(scratch);
}

ContentBuffer& ContentBuffer::ForThisThread() {
  thread_local ContentBuffer buffer;
  return buffer;
}

void ContentPatterns::SetShortReadCapForTesting(size_t cap) { gShortReadCap = cap; }

void ContentPatterns::SetReadHookForTesting(ReadHook hook) { gReadHook.store(hook, std::memory_order_release); }

void ContentPatterns::SetDropHitHookForTesting(DropHitHook hook) { gDropHit.store(hook, std::memory_order_relaxed); }

void ContentPatterns::SetSharedDatabasesTrustedForTesting(int trusted) {
  gTrustShared.store(trusted, std::memory_order_relaxed);
}

// Both libraries install hs/hs.h and libhs.so.5. Intel's version text is
// its version and build date, "5.4.0 2021-01-26" in Debian 12 (Intel's
// releases end at 5.4.2, Vectorscan's begin at 5.4.6); and Intel's amd64
// build exports an entry for each processor generation it dispatches to,
// among them AVX-512 VBMI, which Vectorscan 5.4.9's does not. Both marks
// must be there, the entry in the object that holds hs_scan: an unknown
// library, or Intel's built another way, gets a database per form (slower,
// never losing a hit). Another version joins only once it has passed the
// sweep of the content tests.
bool ContentPatterns::SharedDatabasesKeepEveryHit() {
  if (const int forced = gTrustShared.load(std::memory_order_relaxed); forced >= 0) return forced == 1;
  static const bool measured = [] {
    const char* version = hs_version();
    if (!version || std::strncmp(version, "5.4.0 ", 6) != 0) return false;
    void* scan = dlsym(RTLD_DEFAULT, "hs_scan");
    void* vbmi = dlsym(RTLD_DEFAULT, "avx512vbmi_hs_scan");
    Dl_info scanIn{}, vbmiIn{};
    return scan && vbmi && dladdr(scan, &scanIn) != 0 && dladdr(vbmi, &vbmiIn) != 0 &&
           scanIn.dli_fbase == vbmiIn.dli_fbase;
  }();
  return measured;
}

std::shared_ptr<const ContentPatterns> ContentPatterns::Make(std::string_view textUtf8, bool caseSensitive) {
  auto p = std::make_shared<ContentPatterns>();
  p->mCaseSensitive = caseSensitive;
  const std::string typed(textUtf8);
  const std::string nfc = NameMatcher::NormalizeNFC(textUtf8);
  const std::string nfd = NameMatcher::NormalizeNFD(textUtf8);
  const QString q = QString::fromUtf8(nfc.data(), qsizetype(nfc.size()));

  auto add = [&](Enc enc, std::string bytes, bool ascii) {
    if (bytes.empty()) return;
    Pattern pat;
    pat.enc = enc;
    pat.asciiOnly = ascii;
    pat.bytes = std::move(bytes);
    if (caseSensitive) {
      pat.folded = pat.bytes;
    } else if (ascii || enc == Enc::Latin1) {
      pat.folded.resize(pat.bytes.size());
      foldTable(pat.bytes.data(), pat.bytes.size(), pat.folded.data());
    } else if (enc == Enc::UTF8) {
      std::vector<char> f;
      foldUtf8(pat.bytes.data(), pat.bytes.size(), f);
      pat.folded.assign(f.begin(), f.end());
    } else {
      pat.folded = foldUtf16Pattern(pat.bytes, enc == Enc::UTF16BE);
    }
    p->mPatterns.push_back(std::move(pat));
  };
  auto addUtf16 = [&](const QString& s) {
    std::string le, be;
    for (QChar c : s) {
      char16_t u = c.unicode();
      le.push_back(char(u & 0xFF));
      le.push_back(char(u >> 8));
      be.push_back(char(u >> 8));
      be.push_back(char(u & 0xFF));
    }
    const bool ascii = isAsciiText(s.toStdString());
    add(Enc::UTF16LE, std::move(le), ascii);
    add(Enc::UTF16BE, std::move(be), ascii);
  };

  const bool ascii = isAsciiText(nfc);
  add(Enc::UTF8, nfc, ascii);
  if (nfd != nfc) add(Enc::UTF8, nfd, isAsciiText(nfd));
  // A character that normalisation replaces (the Kelvin sign, the Ohm sign,
  // a compatibility ideograph) is in neither form: a text pasted from a file
  // that holds one is also searched as it was typed.
  // Only a text of valid UTF-8 has characters of its own to search as typed
  // (a document may hold other bytes; they are searched in the normal forms).
  const bool typedOther =
      typed != nfc && typed != nfd && QByteArrayView(typed.data(), qsizetype(typed.size())).isValidUtf8();
  if (typedOther) add(Enc::UTF8, typed, false);
  addUtf16(q);
  if (typedOther) {
    const QString t = QString::fromUtf8(typed.data(), qsizetype(typed.size()));
    if (t != q) addUtf16(t);
  }
  if (!ascii) {
    // Latin-1 only when every character has a Latin-1 form (else '?' would
    // stand in and match what it should not).
    bool representable = true;
    for (QChar c : q)
      if (c.unicode() > 0xFF) representable = false;
    if (representable) {
      QByteArray l1 = q.toLatin1();
      std::string bytes(l1.constData(), size_t(l1.size()));
      if (bytes != nfc) add(Enc::Latin1, std::move(bytes), false);
    }
  }
  // Every form as an expression of the file bytes that match it.
  std::vector<std::string> expressions;
  std::vector<unsigned> flags;
  for (Pattern& pat : p->mPatterns) {
    const Positions pos = formPositions(pat, caseSensitive);
    pat.minSpan = pat.maxSpan = 0;
    for (size_t k = 0; k < pos.size(); ++k) {
      size_t lo = pos[k].front().size(), hi = lo;
      // A position all of whose byte strings hold a zero byte (or a byte of
      // 0x80 or more) puts one in every match; not so where another folds
      // to it without (the Angstrom sign, 21 2B, to a-ring, 00 E5).
      bool nul = true, high = true;
      for (const std::string& a : pos[k]) {
        lo = std::min(lo, a.size());
        hi = std::max(hi, a.size());
        nul = nul && a.find('\0') != std::string::npos;
        high =
            high && std::any_of(a.begin(), a.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
      }
      pat.needsNul = pat.needsNul || nul;
      pat.needsHigh = pat.needsHigh || high;
      pat.minSpan += lo;
      pat.maxSpan += hi;
      if (k + 1 == kScannedPositions) {
        pat.scanMin = pat.minSpan;
        pat.scanMax = pat.maxSpan;
      }
    }
    pat.scanWhole = pos.size() <= kScannedPositions;
    expressions.push_back(
        formExpression(pat.scanWhole ? pos : Positions(pos.begin(), pos.begin() + kScannedPositions)));
    // A UTF-16 hit may lie inside a code unit, a start may be no match: the
    // later hits are wanted too.
    flags.push_back(isUtf16(pat.enc) || !pat.scanWhole ? 0u : unsigned(HS_FLAG_SINGLEMATCH));
  }
  p->mMinSize = 0;
  p->mTailSize = 0;
  if (p->mPatterns.empty()) return p;
  p->mMinSize = size_t(1) << 30;
  for (const Pattern& pat : p->mPatterns) {
    p->mMinSize = std::min({p->mMinSize, pat.minSpan, pat.bytes.size()});
    p->mTailSize = std::max({p->mTailSize, pat.maxSpan, pat.bytes.size()});
  }
  p->mSerial = ++gSerial;
  if (hs_valid_platform() != HS_SUCCESS) return p;

  // All forms go into one database only on a library measured to keep
  // every hit of one (Vectorscan 5.4.9 loses some, a text some 60 bytes into
  // a region and near its end, depending on the region's address), and when
  // it finds each of them in a probe; else each form into its own, each
  // probed; a form no database finds is searched by folding.
  auto compile = [&](const std::vector<unsigned>& ids) -> std::shared_ptr<hs_database> {
    std::vector<const char*> exprs;
    std::vector<unsigned> fl;
    for (unsigned id : ids) {
      exprs.push_back(expressions[id].c_str());
      fl.push_back(flags[id]);
    }
    hs_database_t* db = nullptr;
    hs_compile_error_t* err = nullptr;
    if (hs_compile_multi(exprs.data(), fl.data(), ids.data(), unsigned(ids.size()), HS_MODE_BLOCK, nullptr, &db,
                         &err) != HS_SUCCESS) {
      if (err) hs_free_compile_error(err);
      return nullptr;
    }
    std::shared_ptr<hs_database> owned(db, [](hs_database_t* d) { hs_free_database(d); });
    if (!p->FindsOwnForms(db, ids)) return nullptr;
    return owned;
  };
  std::vector<unsigned> all;
  for (unsigned i = 0; i < p->mPatterns.size(); ++i) all.push_back(i);
  if (auto db = SharedDatabasesKeepEveryHit() ? compile(all) : nullptr) {
    p->mDbs.push_back(std::move(db));
    p->mDbIds.push_back(all);
    for (Pattern& pat : p->mPatterns) pat.scanned = true;
    p->mMode = Mode::OneScan;
    return p;
  }
  for (unsigned i : all) {
    if (auto db = compile({i})) {
      p->mDbs.push_back(std::move(db));
      p->mDbIds.push_back({i});
      p->mPatterns[i].scanned = true;
    } else {
      p->mFoldSome = true;
    }
  }
  if (!p->mDbs.empty()) p->mMode = Mode::ScanPerForm;
  return p;
}

bool ContentPatterns::FindsOwnForms(hs_database* db, const std::vector<unsigned>& ids) const {
  hs_scratch_t* scratch = nullptr;
  if (hs_alloc_scratch(db, &scratch) != HS_SUCCESS) return false;
  ContentBuffer buf;  // for the checks of long forms' starts
  // Filler before and after the form, in units of its encoding: its own
  // first and last unit repeated, another letter, and word-like text; the
  // form at the region's start, some 60 bytes in and farther, with up to a
  // line of filler after it or none.
  static constexpr size_t kBefore[] = {0,  1,  2,  3,  5,  8,  15, 16, 17, 31, 32, 33, 47,  48,  49,  60,
                                       61, 62, 63, 64, 65, 66, 67, 68, 80, 96, 97, 99, 127, 128, 129, 200};
  static constexpr size_t kAfter[] = {0, 1, 2, 3, 7, 30};
  const std::string words = "lorem ipsum dolor sit amet, consectetur adipiscing elit; ";
  bool ok = true;
  for (unsigned id : ids) {
    if (!ok) break;
    const Pattern& pat = mPatterns[id];
    const size_t unit = isUtf16(pat.enc) ? 2 : 1;
    auto inEnc = [&](const std::string& ascii) {
      if (unit == 1) return ascii;
      std::string out;
      for (char c : ascii) out += pat.enc == Enc::UTF16LE ? std::string{c, '\0'} : std::string{'\0', c};
      return out;
    };
    // Every unit of the form (up to 24 of them), as a filler of its own.
    std::vector<std::string> fillers = {inEnc("x"), inEnc(words)};
    for (size_t i = 0; i + unit <= pat.bytes.size() && fillers.size() < 26; i += unit) {
      const std::string u = pat.bytes.substr(i, unit);
      if (std::find(fillers.begin(), fillers.end(), u) == fillers.end()) fillers.push_back(u);
    }
    for (const std::string& fill : fillers) {
      std::string filler;
      while (filler.size() < 256 * unit) filler += fill;
      // The filler alone: the scan says what folding says.
      const int alone = ScanWith(db, ids.size(), withSlack(filler.data(), filler.size(), buf), filler.size(), -1, buf,
                                 scratch, 0, true);
      if (alone < 0 || (alone != 2 && (alone == 1) != MatchRegionByFolding(filler.data(), filler.size(), -1, buf))) {
        ok = false;
        break;
      }
      for (size_t before : kBefore) {
        for (size_t after : kAfter) {
          const std::string data = filler.substr(0, before * unit) + pat.bytes + filler.substr(0, after * unit);
          const int r = ScanWith(db, ids.size(), withSlack(data.data(), data.size(), buf), data.size(), -1, buf,
                                 scratch, 0, true);
          if (r != 1 && r != 2) ok = false;
        }
        if (!ok) break;
      }
      if (!ok) break;
    }
  }
  hs_free_scratch(scratch);
  return ok;
}

int ContentPatterns::ScanWith(hs_database* db, size_t forms, const char* data, size_t len, int bom, ContentBuffer& buf,
                              hs_scratch* scratch, unsigned phase, bool probe) const {
  ScanState st{this, data, len, &buf, bom, phase & 1, forms, probe ? 0 : len / 8 + 4096};
  const hs_error_t scanned = hs_scan(db, data, unsigned(len), 0, scratch, onScanHit, &st);
  if (st.overBudget) return 2;
  // A scan that failed part way (no memory, a scratch space it refused) is
  // no answer.
  if (scanned != HS_SUCCESS && scanned != HS_SCAN_TERMINATED) return -1;
  return st.found ? 1 : 0;
}

int ContentPatterns::DetectBom(const char* d, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(d);
  if (n < 3) return -1;
  if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return int(Enc::UTF8);
  if (s[0] == 0xFE && s[1] == 0xFF) return int(Enc::UTF16BE);
  if (s[0] == 0xFF && s[1] == 0xFE) return int(Enc::UTF16LE);
  return -1;
}

bool ContentPatterns::MatchRegion(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase) const {
  if (mDbs.empty() || len > (size_t(1) << 31)) return MatchRegionByFolding(data, len, bom, buf, phase);
  return MatchInPlace(withSlack(data, len, buf), len, bom, buf, phase);
}

bool ContentPatterns::MatchInPlace(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase) const {
  if (mDbs.empty() || len > (size_t(1) << 31)) return MatchRegionByFolding(data, len, bom, buf, phase);
  if (buf.scratchFor != mSerial) {
    // The thread's scratch space grown to fit these databases as well.
    for (const auto& db : mDbs)
      if (hs_alloc_scratch(db.get(), &buf.scratch) != HS_SUCCESS)
        return MatchRegionByFolding(data, len, bom, buf, phase);
    buf.scratchFor = mSerial;
  }
  // A database is passed over when the region can hold none of its forms:
  // forms of another encoding than a byte-order mark's, forms that need a
  // zero byte or a byte of 0x80 or more where it has none (the UTF-16 forms
  // of a Latin text in a UTF-8 file, a non-ASCII text in ASCII text). The
  // region is looked at for a kind of byte only when that could pass one over.
  int nul = -1, high = -1;  // the region holds a zero byte / a byte of 0x80 or more (-1: not looked)
  auto ruledOut = [&](unsigned id) {
    const Pattern& pat = mPatterns[id];
    if (bom >= 0 && int(pat.enc) != bom) return true;
    if (pat.needsNul) {
      if (nul < 0) nul = std::memchr(data, 0, len) != nullptr;
      if (nul == 0) return true;
    }
    if (pat.needsHigh) {
      if (high < 0) high = hasHighByte(data, len);
      if (high == 0) return true;
    }
    return false;
  };
  for (size_t i = 0; i < mDbs.size(); ++i) {
    if (std::all_of(mDbIds[i].begin(), mDbIds[i].end(), ruledOut)) continue;
    const int r = ScanWith(mDbs[i].get(), mDbIds[i].size(), data, len, bom, buf, buf.scratch, phase);
    if (r == 1) return true;
    // No answer, or a long form's start that repeats: folding decides.
    if (r != 0) return MatchRegionByFolding(data, len, bom, buf, phase);
  }
  return mFoldSome && Fold(data, len, bom, buf, phase, true);
}

bool ContentPatterns::MatchRegionByFolding(const char* data, size_t len, int bom, ContentBuffer& buf,
                                           unsigned phase) const {
  return Fold(data, len, bom, buf, phase, false);
}

bool ContentPatterns::Fold(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase,
                           bool unscannedOnly) const {
  phase &= 1;
  bool tableFolded = false, utf8Folded = false;
  int nulState = -1;  // -1 not looked, 0 no NUL, 1 has NUL
  for (const Pattern& pat : mPatterns) {
    if (bom >= 0 && int(pat.enc) != bom) continue;
    if (unscannedOnly && pat.scanned) continue;
    if (pat.minSpan > len) continue;
    if (pat.needsNul) {
      if (nulState < 0) nulState = memchr(data, 0, len) ? 1 : 0;
      if (nulState == 0) continue;
    }
    const bool units = isUtf16(pat.enc);
    if (mCaseSensitive) {
      if (units ? findAligned(data, len, pat.bytes, phase)
                : memmem(data, len, pat.bytes.data(), pat.bytes.size()) != nullptr)
        return true;
      continue;
    }
    if (pat.asciiOnly || pat.enc == Enc::Latin1) {
      if (!tableFolded) {
        buf.fold.resize(len);
        foldTable(data, len, buf.fold.data());
        tableFolded = true;
      }
      if (units ? findAligned(buf.fold.data(), len, pat.folded, phase)
                : memmem(buf.fold.data(), len, pat.folded.data(), pat.folded.size()) != nullptr)
        return true;
    } else if (pat.enc == Enc::UTF8) {
      if (!utf8Folded) {
        foldUtf8(data, len, buf.fold2);
        utf8Folded = true;
      }
      if (memmem(buf.fold2.data(), buf.fold2.size(), pat.folded.data(), pat.folded.size())) return true;
    } else {
      // Non-ASCII text in UTF-16: the code units, from the first one that
      // starts in the region, folded one by one.
      foldUtf16(data, len, phase, pat.enc == Enc::UTF16BE, buf.fold3);
      if (findAligned(buf.fold3.data(), buf.fold3.size(), pat.folded, 0)) return true;
    }
  }
  return false;
}

bool ContentPatterns::MatchFile(int dirfd, const char* name, uint64_t size, bool isSymlink, ContentBuffer& buf,
                                const std::atomic<bool>* stop, uint64_t dev, uint64_t ino) const {
  if (mPatterns.empty() || !name) return false;
  if (size < mMinSize) return false;  // cannot hold the shortest pattern: not opened
  const size_t overlap = mTailSize;
  const size_t chunk = buf.Chunk();
  // The chunk is followed by the bytes the scan may read past a region.
  if (buf.read.size() < overlap + chunk + kScanSlack) buf.read.resize(overlap + chunk + kScanSlack);
  char* base = buf.read.data();

  if (isSymlink) {
    // Decided by the link's target path, which is searched for the UTF-8 form.
    ssize_t n = readlinkat(dirfd, name, base, buf.read.size());
    if (n <= 0) return false;
    ContentPatterns first;
    first.mCaseSensitive = mCaseSensitive;
    first.mPatterns.push_back(mPatterns.front());
    return first.MatchRegion(base, size_t(n), -1, buf);
  }

  int fd;
  {
    ParallelWalk::WaitScope waiting;
    fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  ++buf.opened;
  if (fd < 0) return false;
  if (ino != 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_ino != ino || (dev != 0 && st.st_dev != dev)) {
      ::close(fd);
      return false;
    }
  }
  FileBytes bytes(fd, size, chunk, overlap);
  uint64_t given = 0;  // bytes searched so far; the same parity as their file offset
  size_t keep = 0;     // bytes of the previous region kept in front of offset `overlap`
  int bom = -1;
  bool first = true;
  bool found = false;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    ssize_t n = bytes.Next(base + overlap, chunk);
    if (n <= 0) break;  // end, error or end of a file that shrank: no match
    if (first) {
      first = false;
      bom = DetectBom(base + overlap, size_t(n));
    }
    const char* region = base + overlap - keep;
    size_t regionLen = keep + size_t(n);
    if (MatchInPlace(region, regionLen, bom, buf, unsigned(given - keep))) {
      found = true;
      break;
    }
    given += uint64_t(n);
    size_t newKeep = std::min(overlap, regionLen);
    std::memmove(base + overlap - newKeep, region + regionLen - newKeep, newKeep);
    keep = newKeep;
  }
  buf.bytesRead += bytes.bytesRead;
  ::close(fd);
  return found;
}
