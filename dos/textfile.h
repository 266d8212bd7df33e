// DOS text files for reading: a line ends at CR, CR LF or LF, code 26 ends the file, a line
// holds at most 255 bytes (the rest of a longer line is skipped), and reading past the end
// gives empty lines.
#pragma once

#include <string>
#include <string_view>

#include "dos/bytes.h"

namespace dos {

// The most of a text file the door reads.
inline constexpr std::size_t kTextFileLimit = std::size_t{1024} * 1024;

class DosTextFile {
public:
    // Open for reading; 0 or the DOS error code.
    int TryOpen(std::string_view dos_path);
    // Open for reading or end the program with the error.
    void Open(std::string_view dos_path);
    bool IsOpen() const { return open_; }
    bool Eof() const;
    // The next line; a file not open for input raises run-time error 104.
    Text ReadLine();
    void Close();

private:
    std::string content_;
    std::size_t position_ = 0;
    bool open_ = false;
    std::string dos_path_;
};

}  // namespace dos
