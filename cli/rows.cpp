/*
 * Turns typed cells into lines of a table, CSV, TSV or JSON, collected in one Output buffer. Each
 * row first makes sure that the header is out, then adds its cells by position and lets the buffer
 * flush when it chooses. The caller must finish with End, which writes what is still buffered and
 * supplies the header if there were no rows.
 */
#include "cli/rows.h"

#include <utility>

#include "cli/user_json.h"

namespace cli {

RowCell TextCell(std::string_view cp437) { return {RowCell::Kind::Text, std::string(cp437), 0, false}; }
RowCell NumberCell(std::int64_t number) { return {RowCell::Kind::Number, {}, number, false}; }
RowCell BitCell(bool bit) { return {RowCell::Kind::Bit, {}, 0, bit}; }

RowWriter::RowWriter(std::FILE* out, std::string_view format, std::vector<RowColumn> columns)
    : output_(out), format_(format), columns_(std::move(columns))
{
}

void RowWriter::Header()
{
    if (headed_)
        return;
    headed_ = true;
    if (format_ == "json")
        return;
    std::string& text = output_.text;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // The last column of a table is not padded, so lines do not end in blanks.
        const bool last = i + 1 == columns_.size();
        if (i > 0)
            text += format_ == "csv" ? "," : format_ == "tsv" ? "\t" : " ";
        text += format_ == "table" && !last ? Pad(std::string(columns_[i].Name), columns_[i].Width) : std::string(columns_[i].Name);
    }
    text += '\n';
}

void RowWriter::AppendCell(const RowCell& cell, std::size_t column)
{
    std::string& text = output_.text;
    if (format_ == "json") {
        AppendJsonString(text, columns_[column].Name);
        text += ':';
        if (cell.Is == RowCell::Kind::Text)
            AppendJsonString(text, cell.Text);
        else
            text += cell.Is == RowCell::Kind::Number ? std::to_string(cell.Number) : cell.Bit ? "true" : "false";
        return;
    }
    // JSON has returned by now with true or false; the other formats say yes or no.
    std::string shown = cell.Is == RowCell::Kind::Text ? cell.Text : cell.Is == RowCell::Kind::Number ? std::to_string(cell.Number) : cell.Bit ? "yes" : "no";
    // The order differs by format: CsvCell quotes what Shown has made, while TsvCell works on the
    // stored text before Shown.
    if (format_ == "csv")
        text += CsvCell(Shown(shown));
    else if (format_ == "tsv")
        text += Shown(TsvCell(shown));
    else
        text += column + 1 == columns_.size() ? Shown(shown) : Pad(Shown(shown), columns_[column].Width);
}

void RowWriter::Row(const std::vector<RowCell>& cells)
{
    Header();
    std::string& text = output_.text;
    if (format_ == "json")
        text += '{';
    // Cells beyond the columns are dropped, and missing ones leave the row short.
    for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
        if (i > 0)
            text += format_ == "json" || format_ == "csv" ? "," : format_ == "tsv" ? "\t" : " ";
        AppendCell(cells[i], i);
    }
    text += format_ == "json" ? "}\n" : "\n";
    output_.MaybeFlush();
}

void RowWriter::End()
{
    Header();
    output_.Flush();
}

}  // namespace cli
