// Rows of cells that are not a user's fields (the nodes of USERON.BBS), written in the
// formats list writes, by the same escapes: a table whose columns stand under their names,
// CSV or TSV with a header row, or one JSON object a line. Texts are CP437 as stored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"

namespace cli {

struct RowCell {
    enum class Kind { Text, Number, Bit };
    Kind Is = Kind::Text;
    std::string Text;  // CP437
    std::int64_t Number = 0;
    bool Bit = false;
};
RowCell TextCell(std::string_view cp437);
RowCell NumberCell(std::int64_t number);
RowCell BitCell(bool bit);

struct RowColumn {
    std::string_view Name;
    std::size_t Width;  // in the table: the column's characters
};

class RowWriter {
public:
    // `format`: table, csv, tsv or json, as --format takes it. The header goes out with the
    // first row or the end, so that a refusal before them leaves no output.
    RowWriter(std::FILE* out, std::string_view format, std::vector<RowColumn> columns);
    void Row(const std::vector<RowCell>& cells);
    // The rest of the output, checked.
    void End();

private:
    void Header();
    void AppendCell(const RowCell& cell, std::size_t column);
    Output output_;
    std::string format_;
    std::vector<RowColumn> columns_;
    bool headed_ = false;
};

}  // namespace cli
