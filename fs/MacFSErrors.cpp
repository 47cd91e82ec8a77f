/*
 * Turns errno values into Mac result codes and those codes into log names with two stateless
 * switches, so a new code needs a constant in the header and a case in each switch that should
 * know it.
 */
#include "fs/MacFSErrors.h"

#include <cerrno>

namespace MacFS {

// Several errnos share one code, so the step cannot be undone: EMFILE and ENFILE both give -42,
// which is why Status keeps the errno too.
OSErr CodeFromErrno(int err) noexcept {
  switch (err) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case EEXIST: return dupFNErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case EROFS: return wPrErr;
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY: return fBsyErr;
    // A caller testing for errFSNotAFolder (-1407) will not see it from here; ENOTDIR gives -120.
    case ENOTDIR: return dirNFErr;
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ: return bdNamErr;
    case EMFILE:
    case ENFILE: return tooManyFilesErr;
    case ENOMEM: return memFullErr;
    case EXDEV: return diffVolErr;
    // Where both macros have one value, as on Linux, a second label would be a duplicate case and
    // not compile.
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOSYS: return errFSOperationNotSupported;
    case EBADF:
    case EFAULT: return paramErr;
    case ECANCELED: return userCanceledErr;
    // EIO has no case of its own and lands here, giving -36.
    default: return ioErr;
  }
}

const char* CodeName(OSErr code) noexcept {
  switch (code) {
    case noErr: return "noErr";
    case ioErr: return "ioErr";
    case nsvErr: return "nsvErr";
    case bdNamErr: return "bdNamErr";
    case eofErr: return "eofErr";
    // tmfoErr is an alias of this constant, so a separate case for it would not compile.
    case tooManyFilesErr: return "tmfoErr";
    case fnfErr: return "fnfErr";
    case wPrErr: return "wPrErr";
    case fBsyErr: return "fBsyErr";
    case dupFNErr: return "dupFNErr";
    case paramErr: return "paramErr";
    case memFullErr: return "memFullErr";
    case dirNFErr: return "dirNFErr";
    case userCanceledErr: return "userCanceledErr";
    case diffVolErr: return "diffVolErr";
    case errFSNotAFolder: return "errFSNotAFolder";
    case errFSNoMoreItems: return "errFSNoMoreItems";
    case errFSBadSearchParams: return "errFSBadSearchParams";
    case errFSOperationNotSupported: return "errFSOperationNotSupported";
    case afpAccessDenied: return "afpAccessDenied";
    case errFSNameTooLong: return "errFSNameTooLong";
    default: return "";
  }
}

}  // namespace MacFS
