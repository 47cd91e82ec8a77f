#pragma once
// Tags of an item: the "user.xdg.tags" extended attribute that file managers
// share, a comma-separated list. This is the one reader and writer of it:
// names are split at ",", trimmed of spaces (and of the NUL some writers
// leave at the end), empty names dropped, order kept. The label of an item is
// its first tag named after a label colour, matched ASCII case-blind
// ("Work, red" has the red label). Any thread; each call has its own buffer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Tags {

inline constexpr const char* kAttr = "user.xdg.tags";

/// The names in an attribute value ("Work, Red,," -> {"Work", "Red"}).
std::vector<std::string> Split(std::string_view value);
/// The attribute value of `tags` (trimmed, empty names left out, joined by ",").
std::string Join(const std::vector<std::string>& tags);
/// The names shown to the user: joined by ", ".
std::string Display(const std::vector<std::string>& tags);

/// The tags of the item at `path` (not following a final link); nullopt when
/// it has no attribute or it cannot be read.
std::optional<std::vector<std::string>> Read(const std::string& path);
/// The same on the item an open descriptor names (O_PATH will do).
std::optional<std::vector<std::string>> ReadFd(int fd);
/// The tags of `name` inside the folder `dirfd` (AT_FDCWD or an absolute
/// name: by path); empty when none.
std::vector<std::string> ReadAt(int dirfd, const char* name);
/// Writes `tags` (an empty list removes the attribute); false on failure.
bool Write(const std::string& path, const std::vector<std::string>& tags);
/// The same on the item an open descriptor names (O_PATH will do).
bool WriteFd(int fd, const std::vector<std::string>& tags);

/// Label number 1..7 of a colour name (Gray 1, Green 2, Purple 3, Blue 4,
/// Yellow 5, Red 6, Orange 7), ASCII case-blind and trimmed; -1 otherwise.
int LabelOfName(std::string_view name);
/// The canonical colour name of a label 1..7, "" for anything else.
const char* NameOfLabel(int label);
/// The label of the first colour tag in `tags`, 0 when there is none.
int LabelOf(const std::vector<std::string>& tags);
/// `tags` with every colour tag removed and the colour of `label` (1..7)
/// put first; label 0 only removes them. The other tags keep their order.
std::vector<std::string> WithLabel(const std::vector<std::string>& tags, int label);

}  // namespace Platform::Tags
