// Users as JSON for scripts: one object a user (texts turned from CP437 into UTF-8), and a
// small reader for what `vornex users import` takes back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "users/records.h"
#include "users/user_fields.h"
#include "users/version_kind.h"

namespace cli {


// A JSON string of CP437 text, as UTF-8 with the escapes JSON needs.
void AppendJsonString(std::string& out, std::string_view cp437);
// {"Number":5,"Name":"...",...}: every field by its record name; the reserved bytes as hex
// only when asked. The password shows as "set" or "none", never its checksum.
// On a 2.6x base (`version`) dates carry their century (MM-DD-YYYY); fields the version
// does not have are left out.
void AppendUserJson(std::string& out, std::int32_t number, const users::UserRecord& user, bool with_reserved, users::RaVersion version = users::RaVersion::V200);
// One member of that object, without a comma: "Name":"..." for a field, "Number":5 for the
// record number, for the objects of `--fields`.
void AppendJsonField(std::string& out, const users::UserField& f, const users::UserRecord& user, users::RaVersion version);
void AppendJsonNumber(std::string& out, std::int32_t number);

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type Kind = Type::Null;
    bool Bool = false;
    std::string Text;      // a string (UTF-8), or a number as written
    std::vector<JsonValue> Items;
    // An object's members, by name and value (a pair would need the type whole here).
    std::vector<std::string> Keys;
    std::vector<JsonValue> Values;
    const JsonValue* Find(std::string_view key) const;
};

// Reads a whole JSON text whose top-level object holds the array `key`: its items are
// handed to `each` one by one as they are read (memory for one item, not for all), the
// rest of the document goes to `rest`; `arrays` counts the members named `key`. False with
// the reason in `error`. What `each` throws ends the reading.
bool StreamJsonArray(std::string_view text, std::string_view key, const std::function<void(const JsonValue&)>& each, JsonValue& rest,
                     int& arrays, std::string& error);
// Reads a whole JSON text; false with the reason (and where) in `error`.
bool ParseJson(std::string_view text, JsonValue& value, std::string& error);

}  // namespace cli
