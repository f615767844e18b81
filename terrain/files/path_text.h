// Paths as messages show them. A path is bytes: what the system gave, in
// whatever encoding its maker used, and it may hold a line break or a tab.
// A message shows it on one line, readable, and without losing a byte.
#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// path with its valid UTF-8 text as it is, and escaped: a line break as
// "\n", a tab as "\t", a backslash as "\\", every other control character
// (C0, DEL and C1) and every byte that is not part of valid UTF-8 as "\xHH"
// ("g\xe9.png" for a Latin-1 name). Distinct paths give distinct texts.
std::string pathText(std::string_view path);

// pathText in single quotes, as messages name a file: "'d\xff/p.png'".
std::string quotedPath(std::string_view path);

} // namespace orvanta
