#pragma once
// Percent-encoding of raw path bytes, as file URLs and the trash's
// ".trashinfo" files spell paths (RFC 3986: unreserved characters and "/"
// stay, every other byte becomes %XX with upper-case hex digits).
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

/// The path's bytes encoded; invalid UTF-8 is encoded byte by byte, so the
/// result always decodes back to exactly the same bytes. Any thread.
std::string PercentEncodePath(const std::string& path);
/// The same encoding appended to `out` (no string of its own made). Any thread.
void AppendPercentEncodedPath(std::string& out, std::string_view path);
/// The length of the encoding, made by counting (nothing written). Any thread.
size_t PercentEncodedSize(std::string_view path);
/// The encoding written at `to`, when it fits before `limit`: the end of
/// what was written; nullptr when it does not fit (the room then holds part
/// of it). Any thread.
char* WritePercentEncodedPath(char* to, const char* limit, std::string_view path);

}  // namespace Platform
