// The output of `vornex users`: every write checked, lines that say what was done out
// before the next user is touched, large output in large pieces, and text between the
// base's CP437 and the terminal's UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "users/records.h"
#include "users/user_fields.h"
#include "users/version_kind.h"

namespace cli {


// The output could not be written (a full disk, a closed pipe), or a signal came while it
// waited for a reader that does not read: the command stops.
struct WriteFailed {
    explicit WriteFailed(int error, int signal = 0) : Error(error), Signal(signal) {}
    int Error;
    int Signal = 0;  // the signal that ended the wait: the command ends with 128 + it
    std::string Unwritten;  // the line that says what was done, when it did not get out whole
};

// Every write of the output is checked: a script must see a cut export fail. A write that
// waits for room gives way to SIGINT, SIGTERM or SIGHUP at once.
void Put(std::FILE* out, std::string_view text);
// A line that says what was done is out before the next user is touched.
void PutLine(std::FILE* out, std::string_view text);

// What an output's descriptor is: a stream in memory (a test's), written by stdio; one
// that may keep a write waiting (a pipe, a terminal, a socket), written in pieces a poll
// saw room for; or one that takes each write whole (a regular file, a block device, the
// null device).
enum class OutputKind { InMemory, MayWait, TakesAll };

// Output in large pieces: a base of 32,767 users as JSON is tens of megabytes. Its kind is
// judged once, when it is made: a bulk write puts a line a user, and the descriptor stays
// what it was for the run.
class Output {
public:
    explicit Output(std::FILE* file);
    void MaybeFlush()
    {
        if (text.size() >= (1 << 20))
            Flush();
    }
    void Flush()
    {
        Put(text);
        text.clear();
    }
    // Put and PutLine to this output, after what `text` holds.
    void Put(std::string_view bytes) const;
    void PutLine(std::string_view line);
    OutputKind Kind() const { return kind_; }
    std::string text;

private:
    std::FILE* file_;
    OutputKind kind_;
};

std::string Utf8(std::string_view cp437);
std::string Cp437(std::string_view utf8);
// CP437 for a terminal: control bytes (below 32, and 127) as \xNN, so that a value never
// drives the terminal, then UTF-8.
std::string Shown(std::string_view cp437);
// A CSV cell: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(std::string_view text);
// The cell of one field of a CSV or TSV row, appended as `CsvCell(Shown(FieldText()))`
// (or TsvCell first, for TSV) would give it, without the strings between.
enum class CellFormat { Csv, Tsv };
void AppendCell(std::string& out, const users::UserField& field, const users::UserRecord& user, CellFormat format, users::RaVersion version);
// A TSV cell: TAB, line breaks and backslash written as \t, \n, \r and \\.
std::string TsvCell(std::string_view text);
// UTF-8 text padded with blanks to `width` characters (which are wider than bytes).
std::string Pad(std::string s, std::size_t width);

}  // namespace cli
