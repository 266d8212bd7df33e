/*
 * Writes user records as JSON text and reads JSON text back into a tree of values. On the way out,
 * a walk over the field table appends member after member to the caller's string, and CP437 text
 * becomes UTF-8. On the way in, a recursive reader moves one position through the text, stops at
 * the first failure and gives the reason with that position. Both parsing functions use this
 * reader; one of them has it hand out the items of a top-level array one at a time instead of
 * storing them.
 */
#include "cli/user_json.h"

#include <algorithm>

#include <cctype>
#include <charconv>

#include "users/user_fields.h"
#include "users/versions.h"
#include "dos/cp437.h"
#include "text/number.h"

namespace cli {

using namespace users;

namespace {

void AppendUtf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void AppendNumber(std::string& out, std::int64_t value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no look. It writes no terminating zero, hence the
    // append by range.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

const std::uint8_t* Bytes(const UserRecord& u) { return reinterpret_cast<const std::uint8_t*>(&u); }

// The keys with their quotes and colon, made once.
struct Keys {
    // In the order of UserFields(), since AppendJsonField picks a key by the field's position
    // there.
    std::vector<std::string> Quoted;
    Keys()
    {
        for (const UserField& f : UserFields())
            Quoted.push_back("\"" + std::string(f.Name) + "\":");
    }
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view cp437)
{
    out += '"';
    // Plain runs go out in one append: most names are all plain ASCII.
    std::size_t plain = 0;
    const auto flush = [&](std::size_t upto) {
        out.append(cp437.data() + plain, upto - plain);
    };
    for (std::size_t i = 0; i < cp437.size(); ++i) {
        const char c = cp437[i];
        // Unsigned on purpose: where char is signed, a CP437 letter from 0x80 up would be negative
        // and taken for a control byte.
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 32 && b < 127 && c != '"' && c != '\\')
            continue;
        // The run before this byte goes out, and the next one starts after it. For M, byte 0x81,
        // ller: at i = 1 the M is flushed and plain becomes 2, the ü follows as C3 BC, and the
        // flush after the loop adds ller.
        flush(i);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 32) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            AppendUtf8(out, dos::Cp437ToUnicode(b));
        }
    }
    flush(cp437.size());
    out += '"';
}

void AppendJsonField(std::string& out, const UserField& f, const UserRecord& user, RaVersion version)
{
    static const Keys keys;  // built at the first use, so nothing runs before main
    // The position comes from the address of f, so f must be an element of UserFields() itself; a
    // copy of a field would give a meaningless index.
    out += keys.Quoted[static_cast<std::size_t>(&f - UserFields().data())];
    switch (f.Kind) {
    case FieldKind::Unsigned:
    case FieldKind::Signed:
        AppendNumber(out, FieldNumber(f, user));
        break;
    case FieldKind::Bit:
        out += (Bytes(user)[f.Offset] & f.Mask) != 0 ? "true" : "false";
        break;
    case FieldKind::Date:
        // A 2.6x date needs its century as well, which VersionedText adds; on the other versions
        // the stored text is the whole date and is read like the texts below.
        if (version == RaVersion::V26x) {
            AppendJsonString(out, VersionedText(f, user, version));
            break;
        }
        [[fallthrough]];
    case FieldKind::Text:
    case FieldKind::Time:
    case FieldKind::Phone: {
        const std::uint8_t* at = Bytes(user) + f.Offset;
        // The first byte of the field is the text's length and the text follows it. The length is
        // capped at the bytes the field has, so a damaged one cannot read into the next field: in
        // a field of 36 bytes, a length of 200 gives 35 characters.
        AppendJsonString(out, std::string_view(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], f.Size - 1u)));
        break;
    }
    case FieldKind::Reserved:
        // Hexadecimal digits need no escapes: straight in, as FieldText gives them.
        out += '"';
        AppendHex(out, std::span(Bytes(user) + f.Offset, f.Size));
        out += '"';
        break;
    default:
        // Kinds without a case above, the password among them, go out as the quoted text of
        // FieldText. A new kind lands here too unless it is given a case.
        AppendJsonString(out, FieldText(f, user));
        break;
    }
}

void AppendJsonNumber(std::string& out, std::int32_t number)
{
    out += "\"Number\":";
    AppendNumber(out, number);
}

void AppendUserJson(std::string& out, std::int32_t number, const UserRecord& user, bool with_reserved, RaVersion version)
{
    out += '{';
    // The number is written first and without a condition, so each field after it can put its
    // comma in front and no first member has to be told apart.
    AppendJsonNumber(out, number);
    for (const UserField& f : UserFields()) {
        if ((f.Kind == FieldKind::Reserved && !with_reserved) || f.Kind == FieldKind::Secret || !FieldOfVersion(f, version))
            continue;
        out += ',';
        AppendJsonField(out, f, user, version);
    }
    out += '}';
}

const JsonValue* JsonValue::Find(std::string_view key) const
{
    // Keys and Values run in parallel, so one index serves both. Of two members with the same name
    // the first is found, and a value that is no object has no keys and gives nullptr. The pointer
    // leads into this value and lasts only as long as its Values stay unchanged.
    for (std::size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == key)
            return &Values[i];
    return nullptr;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Value(JsonValue& v, int depth)
    {
        // Each level of nesting is a level of recursion, so the limit bounds the stack a hostile
        // or broken text can use. The outermost value has depth 0: 65 arrays inside each other are
        // read, a value inside the 65th is refused.
        if (depth > 64)
            return Fail("nested too deep");
        Blanks();
        if (at_ >= text_.size())
            return Fail("a value is missing");
        const char c = text_[at_];
        if (c == '{')
            return Object(v, depth);
        if (c == '[')
            return Array(v, depth);
        if (c == '"') {
            v.Kind = JsonValue::Type::String;
            return String(v.Text);
        }
        if (Word("true")) {
            v.Kind = JsonValue::Type::Bool;
            v.Bool = true;
            return true;
        }
        // For false and null only the Kind, or nothing, is set: the rest relies on v coming in
        // freshly constructed, as Null with Bool false. Strings, items and members are likewise
        // appended to what v holds.
        if (Word("false")) {
            v.Kind = JsonValue::Type::Bool;
            return true;
        }
        if (Word("null"))
            return true;
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at_;
            ++at_;
            while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                          text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            v.Kind = JsonValue::Type::Number;
            // The number is kept as text and not converted, so no digits are lost here; its range
            // is a matter for the code that uses it.
            v.Text = std::string(text_.substr(start, at_ - start));
            return true;
        }
        return Fail("not a JSON value");
    }
    bool End()
    {
        Blanks();
        return at_ == text_.size() || Fail("text after the end");
    }
    std::string Error() const { return error_ + " at byte " + std::to_string(at_); }

private:
    bool Fail(std::string why)
    {
        // The first reason is kept. Callers return false at once and nothing moves at_ afterwards,
        // so Error() names the place where the reading stopped.
        if (error_.empty())
            error_ = std::move(why);
        return false;
    }
    void Blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    bool Hex4(std::uint32_t& value)
    {
        if (at_ + 4 > text_.size())
            return Fail("a cut \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            // Digit by digit: the error's place is the byte after the first that is none.
            const int digit = text::HexDigitValue(text_[at_++]);
            if (digit < 0)
                return Fail("a bad \\u escape");
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    }
    bool String(std::string& out)
    {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 32)
                return Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and ends as a string without its end.
            if (at_ >= text_.size())
                break;
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t u = 0;
                if (!Hex4(u))
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    std::uint32_t low = 0;
                    if (!Hex4(low))
                        return false;
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, u);
                break;
            }
            default:
                return Fail("a bad escape");
            }
        }
        return Fail("a string without its end");
    }
    bool Array(JsonValue& v, int depth)
    {
        v.Kind = JsonValue::Type::Array;
        return Items(depth, [&](JsonValue& item) { v.Items.push_back(std::move(item)); });
    }
    // The items of the array at the reader, each handed to `take` as soon as it is read.
    template <typename Take>
    bool Items(int depth, const Take& take)
    {
        ++at_;
        Blanks();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            JsonValue item;
            // After a comma another value is required, so [1,] fails here, on the closing bracket,
            // as not a JSON value.
            if (!Value(item, depth + 1))
                return false;
            take(item);
            Blanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return Fail("an array without , or ]");
        }
    }
    bool Object(JsonValue& v, int depth)
    {
        v.Kind = JsonValue::Type::Object;
        ++at_;
        Blanks();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            Blanks();
            if (at_ >= text_.size() || text_[at_] != '"')
                return Fail("a member without its name");
            std::string key;
            if (!String(key))
                return false;
            Blanks();
            if (at_ >= text_.size() || text_[at_] != ':')
                return Fail("a member without :");
            ++at_;
            JsonValue member;
            Blanks();
            // Only a member of the outermost object is streamed, and only when Stream was called
            // and the value really is an array. The same name deeper down, or with another value,
            // is read into the tree as usual. That is why the blanks are skipped before this look
            // at the next byte.
            if (depth == 0 && each_ && key == stream_key_ && at_ < text_.size() && text_[at_] == '[') {
                // The big array of the document, item by item: only one is held at a time.
                if (!StreamArray(depth + 1))
                    return false;
                // An empty array stands in for the streamed one, so Find on the rest still shows
                // that the member was there.
                member.Kind = JsonValue::Type::Array;
                ++streamed_;
            } else if (!Value(member, depth + 1)) {
                return false;
            }
            v.Keys.push_back(std::move(key));
            v.Values.push_back(std::move(member));
            Blanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return Fail("an object without , or }");
        }
    }

public:
    // To be called before Value. The key is kept as a view, so its text must outlive the reading;
    // the function is copied.
    void Stream(std::string_view key, const std::function<void(const JsonValue&)>& each)
    {
        stream_key_ = key;
        each_ = each;
    }
    int Streamed() const { return streamed_; }

private:
    bool StreamArray(int depth)
    {
        return Items(depth, [&](const JsonValue& item) { each_(item); });
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
    std::string_view stream_key_;
    std::function<void(const JsonValue&)> each_;
    int streamed_ = 0;
};

}  // namespace

bool StreamJsonArray(std::string_view text, std::string_view key, const std::function<void(const JsonValue&)>& each, JsonValue& rest,
                     int& arrays, std::string& error)
{
    Reader reader(text);
    reader.Stream(key, each);
    // Items reach each before the text behind them has been read, so on false some may already
    // have been handed out. A caller that must take all or nothing has to wait for true before
    // acting on them.
    const bool ok = reader.Value(rest, 0) && reader.End();
    arrays = reader.Streamed();
    if (!ok)
        error = reader.Error();
    return ok;
}

bool ParseJson(std::string_view text, JsonValue& value, std::string& error)
{
    Reader reader(text);
    if (reader.Value(value, 0) && reader.End())
        return true;
    error = reader.Error();
    return false;
}

}  // namespace cli
