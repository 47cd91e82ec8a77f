#pragma once
// File-content matching: does a file hold a text?
//
// The text is searched in up to five byte forms (eight when typed in a
// form that normalisation replaces, below): UTF-8 (NFC, and NFD when
// that differs: Linux files are mostly NFC, Mac-made ones may be NFD),
// UTF-16 little-endian, UTF-16 big-endian and Latin-1 (only when its bytes
// differ from UTF-8; the stand-in for the classic system's default
// encoding). A byte-order mark at the start of a file limits the search to
// the forms of its encoding.
//
// Reading: the file is opened relative to its folder's descriptor
// (openat, O_NOFOLLOW | O_NONBLOCK, so a FIFO or a device swapped in never
// blocks) and read in chunks into the calling thread's buffer; the last
// bytes of a chunk, as many as the longest run of file bytes a match can
// take (a folded match can be longer in the file than the text: the Ohm
// sign, three bytes, folds to omega, two), are kept in front of the next,
// so a text across a chunk border is found. The bytes actually read are
// counted (short reads happen on network and FUSE file systems); the file
// is read up to the size the catalog reported. A file longer than one chunk
// that has holes (one lseek SEEK_HOLE tells) is read extent by extent: a
// hole's zeros are not read but given as a zero run long enough for every
// match at its edges or within it (FileBytes in the .cpp). A file that cannot be
// opened or read simply does not match. A symbolic link is decided by its
// target path, not by the file it points to.
//
// Matching: case-sensitive is a plain byte search; without regard to case
// both sides compare folded: ASCII and Latin-1 byte by byte by a 256-byte
// table, UTF-8 by decoding and Unicode simple case folding (only when the
// pattern has non-ASCII letters; an overlong form, a code point in more
// bytes than it needs, is no character), UTF-16 per code unit. A UTF-16 form
// matches only where a code unit of the file starts, at an even offset from
// the file's start (a byte search alone would take the second half of one
// unit and the first of the next for a character).
//
// That rule is run in one pass over each region, without a folded copy: at
// Make every form becomes an expression of the file bytes that fold to it
// (each character the set of byte strings that decode and fold to the
// folded character), and all forms of a text are compiled into one
// Hyperscan database (Vectorscan where Intel's library is not packaged),
// whose vectorised literal prefilter and verification find any of them in a
// single scan. A UTF-16 hit is then checked to start at an even file offset.
// Of a form longer than 16 steps of its folding (characters, code units or
// bytes) only the start is compiled (compiling grows fast with the
// characters that have several byte forms), and each of its hits is checked
// by folding the bytes where the whole form would lie; where the start
// repeats, the checks of a region fold at most an eighth of its bytes
// before the region is folded once instead, so time stays linear.
//
// All forms share one database only where the library loaded is one
// measured to keep every hit of such a database (Intel's Hyperscan 5.4.0,
// told by its version text and the entries only its amd64 build exports:
// SharedDatabasesKeepEveryHit). Another (Vectorscan 5.4.9 loses hits of a
// set of literals that it finds one by one, a text near a region's end, and
// which ones depends on the region's address, so no sample of regions can
// vouch for it) gets one database per form. Every database is also made to
// scan a probe of its own forms at a few offsets of filler at Make, which
// can only refuse it: a database that misses any is not used (a shared one
// gives way to one per form); a form that no database finds, and every form
// where the library cannot be used at all (no database could be made, a
// processor it does not run on), is searched by folding a copy of the
// region (MatchRegionByFolding), which is also the rule the scan is tested
// against.
//
// A database is passed over for a region that can hold none of its forms
// (their encoding is not a byte-order mark's, or each needs a zero byte, or
// a byte of 0x80 or more, that the region lacks): the UTF-16 forms of a
// Latin text, where they have databases of their own, are not scanned for
// in a UTF-8 file, nor any form of a non-ASCII text in ASCII text.
//
// The library reads a few bytes past the end of some regions (Hyperscan
// 5.4.0 on a processor with AVX-512 VBMI read two bytes past regions of 62
// and 63 bytes), so every region it scans is followed by kScanSlack
// readable bytes: the read buffer has them after its chunk, and a region
// from elsewhere (a probe, a link's target, MatchRegion's caller) is copied
// first.
//
// The text is also searched as typed (UTF-8 and UTF-16) when it differs from
// both normal forms: a character that normalisation replaces (the Kelvin
// sign, a CJK compatibility ideograph) is found as a file holds it.
//
// Threads: ContentPatterns is immutable after Make and shared by all walker
// threads; each thread owns its ContentBuffer, which holds the thread's
// scan scratch space.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hs_database;
struct hs_scratch;

/// The reused read buffer of one thread.
class ContentBuffer {
 public:
  /// Bytes asked for by one read.
  static constexpr size_t kDefaultChunk = 256 * 1024;
  explicit ContentBuffer(size_t chunk = kDefaultChunk) : mChunk(chunk) {}
  ~ContentBuffer();
  ContentBuffer(const ContentBuffer&) = delete;
  ContentBuffer& operator=(const ContentBuffer&) = delete;
  size_t Chunk() const { return mChunk; }
  /// The calling thread's buffer (made on first use, default chunk).
  static ContentBuffer& ForThisThread();

  // Used by the matcher.
  std::vector<char> read;  ///< overlap + chunk
  std::vector<char> fold;  ///< folded copy of a region
  std::vector<char> fold2;
  std::vector<char> fold3;
  std::vector<char> padded;       ///< a region copied with readable bytes after it
  hs_scratch* scratch = nullptr;  ///< the scan's scratch space, grown to fit
  uint64_t scratchFor = 0;        ///< the ContentPatterns (serial) it was last fit to
  uint64_t opened = 0;            ///< files opened through this buffer (tests)
  uint64_t bytesRead = 0;         ///< bytes read from files through this buffer (tests)

 private:
  size_t mChunk;
};

class ContentPatterns {
 public:
  enum class Enc : uint8_t { UTF8, UTF16LE, UTF16BE, Latin1 };
  struct Pattern {
    Enc enc;
    std::string bytes;       ///< the text in this encoding
    std::string folded;      ///< case-folded bytes (without regard to case)
    bool needsNul = false;   ///< every match holds a zero byte
    bool needsHigh = false;  ///< every match holds a byte of 0x80 or more
    bool asciiOnly = false;
    size_t minSpan = 0;               ///< shortest run of file bytes a match takes
    size_t maxSpan = 0;               ///< longest run of file bytes a match takes
    bool scanWhole = true;            ///< the scan's expression is the whole form (else its start)
    size_t scanMin = 0, scanMax = 0;  ///< file bytes the start takes (not whole)
    bool scanned = false;             ///< found by a checked database (else searched by folding)
  };

  /// Patterns of a text (UTF-8 in, as typed or normalised).
  static std::shared_ptr<const ContentPatterns> Make(std::string_view textUtf8, bool caseSensitive);

  /// Readable bytes the scan library may need past the end of a region
  /// (it loads whole vectors; the widest is 64 bytes).
  static constexpr size_t kScanSlack = 64;
  /// Whether the scan library loaded is one measured to keep every hit of
  /// a database of several forms (else each form gets a database).
  static bool SharedDatabasesKeepEveryHit();
  /// Test seam: SharedDatabasesKeepEveryHit's answer forced (0 no, 1 yes;
  /// -1 the library's own).
  static void SetSharedDatabasesTrustedForTesting(int trusted);

  const std::vector<Pattern>& Patterns() const { return mPatterns; }
  bool CaseSensitive() const { return mCaseSensitive; }
  /// The fewest file bytes a match takes (a smaller file is not opened) /
  /// the most (the bytes kept between chunks).
  size_t MinSize() const { return mMinSize; }
  size_t TailSize() const { return mTailSize; }
  /// How regions are searched: all forms in one scan, one scan per form
  /// (a library not measured to keep the hits of a set, or one that lost
  /// some in the check at Make), or by folding (no database found its own
  /// forms, or none could be made). A form whose database failed the check
  /// is searched by folding beside the scans.
  enum class Mode : uint8_t { OneScan, ScanPerForm, Folding };
  Mode ScanMode() const { return mMode; }
  /// Whether regions are searched by a scan (else by folding alone).
  bool Scans() const { return mMode != Mode::Folding; }

  /// Whether the file holds the text. `size`: the size the catalog gave
  /// (files smaller than the shortest pattern are not opened). `stop` is
  /// read before every read. `ino` (and `dev`, when not 0): the file the
  /// size was read from; a file opened under the name that is another one
  /// (renamed there meanwhile) is not read, and gives false. Never throws;
  /// errors give false.
  bool MatchFile(int dirfd, const char* name, uint64_t size, bool isSymlink, ContentBuffer& buf,
                 const std::atomic<bool>* stop = nullptr, uint64_t dev = 0, uint64_t ino = 0) const;
  /// Whether a byte range holds a pattern (the whole search of one region;
  /// `bom` limits to one encoding, as found at the start of a file).
  /// `phase`: the offset in its file that `data` starts at, modulo 2 (the
  /// UTF-16 forms match at even file offsets only). The bytes are scanned
  /// in a copy at the same offset from a 64-byte boundary as `data`.
  bool MatchRegion(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase = 0) const;
  /// The same question answered by folding a copy of the region and
  /// searching it per form.
  bool MatchRegionByFolding(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase = 0) const;
  /// The encoding of a byte-order mark at `data` (-1 none).
  static int DetectBom(const char* data, size_t len);
  /// Test seam: every read(2) asks for at most `cap` bytes (0: no cap), so
  /// the matcher sees short reads as on network and FUSE file systems.
  static void SetShortReadCapForTesting(size_t cap);
  /// Test seam: called on the reading thread before every read(2) of a
  /// file's content, inside its disk wait (a slow disk stands in).
  using ReadHook = void (*)();
  static void SetReadHookForTesting(ReadHook hook);
  /// Test seam: a scan library that loses hits. Called for every hit of a
  /// database of `forms` forms, ending at `to` in a region of `len` bytes;
  /// true drops it (also in the check at Make). Null: none dropped.
  using DropHitHook = bool (*)(size_t forms, unsigned long long to, size_t len);
  static void SetDropHitHookForTesting(DropHitHook hook);
  /// The scan's report of a hit (internal).
  static int OnScanHit(unsigned int id, unsigned long long to, void* context);

 private:
  /// Whether a database finds each of the forms `ids` at a few offsets of
  /// filler, as folding does.
  bool FindsOwnForms(hs_database* db, const std::vector<unsigned>& ids) const;
  /// MatchRegion of a region followed by kScanSlack readable bytes.
  bool MatchInPlace(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase) const;
  /// One database's scan of a region followed by kScanSlack readable bytes:
  /// 1 a match, 0 none, 2 so many hits of a long form's start that the
  /// region is better folded, -1 no answer. `probe`: the first hit of a
  /// long form's start answers 2 unchecked.
  int ScanWith(hs_database* db, size_t forms, const char* data, size_t len, int bom, ContentBuffer& buf,
               hs_scratch* scratch, unsigned phase, bool probe = false) const;
  bool Fold(const char* data, size_t len, int bom, ContentBuffer& buf, unsigned phase, bool unscannedOnly) const;

  std::vector<Pattern> mPatterns;
  bool mCaseSensitive = false;
  size_t mMinSize = 0, mTailSize = 0;
  Mode mMode = Mode::Folding;
  /// The checked databases: all forms in one, or one per form.
  std::vector<std::shared_ptr<hs_database>> mDbs;
  std::vector<std::vector<unsigned>> mDbIds;  ///< the forms in each database
  bool mFoldSome = false;                     ///< some form is in no checked database
  uint64_t mSerial = 0;                       ///< tells a buffer's scratch which databases it fits
};
