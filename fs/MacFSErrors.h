#pragma once
// The result codes of the file-system layer.
//
// Callers above fs/ test the classic Mac result codes (-43 "not found",
// -48 "exists", ...), so every failing call of this layer answers with one of
// them. The errno that caused it travels beside the code (Ref::LastErrno,
// Iterator::LastErrno, ...) so that log lines and the UI can say what really
// happened. The mapping is one table, CodeFromErrno(); nothing else in the
// code base turns an errno into a Mac code.
//
// Thread safety: everything here is a pure function or a constant.
#include <cstdint>

namespace MacFS {

using OSErr = int32_t;

inline constexpr OSErr noErr = 0;
inline constexpr OSErr ioErr = -36;            ///< I/O error (EIO and anything unmapped)
inline constexpr OSErr nsvErr = -35;           ///< no such volume
inline constexpr OSErr bdNamErr = -37;         ///< bad file name (EINVAL, ENAMETOOLONG, EILSEQ)
inline constexpr OSErr eofErr = -39;           ///< end of file
inline constexpr OSErr fnfErr = -43;           ///< file or folder not found (ENOENT)
inline constexpr OSErr wPrErr = -44;           ///< volume is read-only (EROFS)
inline constexpr OSErr fBsyErr = -47;          ///< file busy, folder not empty (EBUSY, ENOTEMPTY, ETXTBSY)
inline constexpr OSErr dupFNErr = -48;         ///< an item of that name exists (EEXIST)
inline constexpr OSErr paramErr = -50;         ///< bad argument (EBADF, EFAULT)
inline constexpr OSErr memFullErr = -108;      ///< out of memory (ENOMEM)
inline constexpr OSErr dirNFErr = -120;        ///< folder not found / not a folder in a path (ENOTDIR); also "no trash"
inline constexpr OSErr tooManyFilesErr = -42;  ///< too many open files (EMFILE, ENFILE)
inline constexpr OSErr diffVolErr = -1303;     ///< items are on different volumes (EXDEV)
inline constexpr OSErr errFSNotAFolder = -1407;   ///< expected a folder, got a file
inline constexpr OSErr errFSNoMoreItems = -1417;  ///< end of an iteration or a catalog search: not a failure
inline constexpr OSErr errFSBadSearchParams = -1419;
inline constexpr OSErr errFSOperationNotSupported = -1426;  ///< the volume cannot do this (ENOTSUP, EOPNOTSUPP, ENOSYS)
inline constexpr OSErr afpAccessDenied = -5000;             ///< permission denied (EACCES, EPERM)
inline constexpr OSErr errFSNameTooLong =
    -2110;                                      ///< kept for completeness; CodeFromErrno maps ENAMETOOLONG to bdNamErr
inline constexpr OSErr userCanceledErr = -128;  ///< the walk or search was stopped by its owner
inline constexpr OSErr tmfoErr = tooManyFilesErr;

/// The one errno -> result-code table. 0 gives noErr; unknown values give ioErr.
OSErr CodeFromErrno(int err) noexcept;

/// A short English name of a code for log lines ("fnfErr"), or "" when unknown.
const char* CodeName(OSErr code) noexcept;

/// A result code with the errno that produced it (0 when none did).
struct Status {
  OSErr code = noErr;
  int err = 0;
  bool ok() const { return code == noErr; }
  static Status FromErrno(int e) { return Status{CodeFromErrno(e), e}; }
};

}  // namespace MacFS
