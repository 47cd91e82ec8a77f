#pragma once
// Percent-encoding of raw path bytes, as file URLs and the trash's
// ".trashinfo" files spell paths (RFC 3986: unreserved characters and "/"
// stay, every other byte becomes %XX with upper-case hex digits).
#include <string>
#include <string_view>

namespace Platform {

/// The path's bytes encoded; invalid UTF-8 is encoded byte by byte, so the
/// result always decodes back to exactly the same bytes. Any thread.
std::string PercentEncodePath(const std::string& path);
/// The same encoding appended to `out` (no string of its own made). Any thread.
void AppendPercentEncodedPath(std::string& out, std::string_view path);

}  // namespace Platform
