// A whole file written in place of the one at a path, so that a reader never sees half of
// it: a temporary file beside it, every write checked, flushed to the disk, then renamed
// over the path. Never through a symbolic link, and never over a file another local user
// owns or may write, nor over anything that is not a regular file.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Empty when `bytes` are the file at `path` now (a new file's mode as the shell's > gives
// it, an old file's mode kept); else why not, and nothing at the path was changed.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

// The columns of the terminal on descriptor `fd`, or 0 when it is no terminal.
int TerminalColumns(int fd);

}  // namespace host
