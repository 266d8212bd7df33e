/*
 * Turns a --where expression into a Condition and tests user records against it. ParseCondition
 * does the refusing and settles whether Number or Text holds the value, so Matches looks only at
 * the field's kind and the operator, and relies on the condition having come from there. Dates on
 * both sides pass through DateNumber and become integers that sort as dates do. Nothing is
 * remembered between calls: the version and today's date come in with each one and should be the
 * same for parsing and matching.
 */
#include "cli/filter.h"

#include "cli/output.h"
#include "cli/tool.h"
#include "text/number.h"
#include "text/text.h"
#include "text/year.h"
#include "users/field_set.h"

namespace cli {

using namespace users;
using namespace users_exit;

namespace {

// Checks nothing itself: its callers hand it two or four characters that AllDigits has passed, so
// n stays at 9999 or less.
int Number(std::string_view digits)
{
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// 15 March 2024 becomes 20240315, so comparing two of these compares year, then month, then day.
std::int64_t Ordinal(int year, int month, int day) { return std::int64_t{year} * 10000 + std::int64_t{month} * 100 + day; }

// Takes an Ordinal apart again: 20240230 gives 2024, 2 and 30.
bool OnTheCalendar(std::int64_t ordinal)
{
    return users::OnTheCalendar(static_cast<int>(ordinal / 10000), static_cast<int>(ordinal / 100 % 100), static_cast<int>(ordinal % 100));
}

}  // namespace

// Looks at the shape alone, so 02-30-2024 comes back as 20240230; ParseCondition asks
// OnTheCalendar afterwards for that reason.
std::int64_t DateNumber(std::string_view text, Today today)
{
    // Comes before the two-digit form, where the window would give year 00 a century and the
    // result would no longer be 0.
    if (text == "00-00-00" || text == "00-00-0000" || text == "0000-00-00")
        return 0;
    // The length is tested first, which keeps the indexing and the substr calls inside the text.
    // With 2025 as today's year the window runs from 1927 to 2026, so 26 is 2026 and 27 is 1927.
    if (text.size() == 8 && text[2] == '-' && text[5] == '-' && text::AllDigits(text.substr(0, 2)) && text::AllDigits(text.substr(3, 2)) && text::AllDigits(text.substr(6, 2)))
        return Ordinal(text::WhereWindowYear(Number(text.substr(6, 2)), today.Year), Number(text.substr(0, 2)), Number(text.substr(3, 2)));
    if (text.size() == 10 && text[2] == '-' && text[5] == '-' && text::AllDigits(text.substr(0, 2)) && text::AllDigits(text.substr(3, 2)) && text::AllDigits(text.substr(6, 4)))
        return Ordinal(Number(text.substr(6, 4)), Number(text.substr(0, 2)), Number(text.substr(3, 2)));
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' && text::AllDigits(text.substr(0, 4)) && text::AllDigits(text.substr(5, 2)) && text::AllDigits(text.substr(8, 2)))
        return Ordinal(Number(text.substr(0, 4)), Number(text.substr(5, 2)), Number(text.substr(8, 2)));
    return -1;
}

std::int64_t RecordDate(const UserField& field, const UserRecord& user, RaVersion version, Today today)
{
    const std::string text = VersionedText(field, user, version);
    if (text.size() == 10 && text.substr(6, 2) == "??")
        return DateNumber(text.substr(0, 6) + text.substr(8, 2), today);  // a century that is not one: the window
    const std::int64_t date = DateNumber(text, today);
    // Text that cannot be read as a date counts as no date; a -1 let through would sort before
    // every real date in Matches.
    return date < 0 ? 0 : date;
}

Condition ParseCondition(std::string_view expression, RaVersion version, Today today)
{
    // <= and >= stand before < and >, since the first symbol to match at a position wins:
    // otherwise Security<=20 would be cut at < and leave "=20" as the value.
    static constexpr std::pair<std::string_view, Condition::Op> kOps[] = {
        {"!=", Condition::Op::Ne}, {"<=", Condition::Op::Le}, {">=", Condition::Op::Ge}, {"=", Condition::Op::Eq},
        {"<", Condition::Op::Lt},  {">", Condition::Op::Gt},  {"~", Condition::Op::Has}};
    std::size_t at = std::string_view::npos, length = 0;
    Condition::Op op = Condition::Op::Eq;
    // The leftmost operator ends the name and later ones belong to the value: Name=a<b has the
    // value "a<b".
    for (std::size_t i = 0; i < expression.size() && at == std::string_view::npos; ++i)
        for (const auto& [symbol, kind] : kOps)
            if (expression.substr(i, symbol.size()) == symbol) {
                at = i;
                length = symbol.size();
                op = kind;
                break;
            }
    if (at == std::string_view::npos || at == 0)
        throw Refusal{BadUse, "--where " + std::string(expression) + ": give Field=V, !=, <, <=, >, >= or ~ (as Security<20)"};
    Condition c;
    c.Compare = op;
    const std::string name(expression.substr(0, at));
    c.Field = FindUserField(name);
    // A Reserved or Secret field, or one the version lacks, gets the same answer as a misspelt
    // name.
    if (c.Field == nullptr || c.Field->Kind == FieldKind::Reserved || c.Field->Kind == FieldKind::Secret || !FieldOfVersion(*c.Field, version))
        throw Refusal{BadUse, "--where: unknown field \"" + name + "\" (vornex users set --help lists them)"};
    c.Value = Cp437(expression.substr(at + length));
    const FieldKind kind = c.Field->Kind;
    const bool ordered = op != Condition::Op::Eq && op != Condition::Op::Ne && op != Condition::Op::Has;
    if (kind == FieldKind::Unsigned || kind == FieldKind::Signed) {
        if (op == Condition::Op::Has)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": ~ is for texts; " + name + " is a number"};
        const std::string_view digits = text::TrimBlanks(c.Value);
        const std::optional<std::int64_t> number = text::SignedDecimalValue(digits);
        // At most 12 characters once the blanks are trimmed, a sign included.
        if (!number || digits.size() > 12)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": " + name + " is a number"};
        c.Number = *number;
    } else if (kind == FieldKind::Bit) {
        if (op != Condition::Op::Eq && op != Condition::Op::Ne)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": " + name + " is yes or no: use = or !="};
        const std::string v = text::UpperCase(text::TrimBlanks(c.Value));
        if (v != "YES" && v != "NO")
            throw Refusal{BadUse, "--where " + std::string(expression) + ": " + name + " is yes or no"};
        c.Text = v;
    } else if (kind == FieldKind::Date) {
        if (op == Condition::Op::Has)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": ~ is for texts; " + name + " is a date"};
        c.Number = DateNumber(text::TrimBlanks(c.Value), today);
        if (c.Number < 0)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": " + name + " is a date: MM-DD-YY, MM-DD-YYYY or YYYY-MM-DD"};
        if (c.Number != 0 && !OnTheCalendar(c.Number))
            throw Refusal{BadUse, "--where " + std::string(expression) + ": " + std::string(text::TrimBlanks(c.Value)) + " is no date of the calendar"};
        // ~ was refused above, so ordered means <, <=, > or >= here.
        if (c.Number == 0 && ordered)
            throw Refusal{BadUse, "--where " + std::string(expression) + ": 00-00-00 is no date; use = or !="};
    } else {
        // Folded by the same function as the record's text in Matches, so that the two can be
        // compared as plain strings there.
        c.Text = text::SearchCase(c.Value);
        // Every text holds the empty one: a condition that would choose everyone is a slip.
        if (op == Condition::Op::Has && c.Text.empty())
            throw Refusal{BadUse, "--where " + std::string(expression) + ": ~ needs a text to look for"};
    }
    return c;
}

// Numbers, dates and texts are each reduced to `order`, which the switch at the end reads against
// the operator; ~ and missing dates answer early because they have no order.
bool Matches(const Condition& c, const UserRecord& user, RaVersion version, Today today)
{
    const FieldKind kind = c.Field->Kind;
    int order = 0;  // the user's value against the condition's: -1, 0, 1
    if (kind == FieldKind::Unsigned || kind == FieldKind::Signed) {
        const std::int64_t value = FieldNumber(*c.Field, user);
        order = value < c.Number ? -1 : value > c.Number ? 1 : 0;
    } else if (kind == FieldKind::Date) {
        const std::int64_t value = RecordDate(*c.Field, user, version, today);
        // Left to the comparison below, 0 would be smaller than any real date, and < would choose
        // users who have none.
        if (value == 0 || c.Number == 0) {
            // No date: equal only to no date, and never before or after one.
            const bool same = value == c.Number;
            return c.Compare == Condition::Op::Eq ? same : c.Compare == Condition::Op::Ne ? !same : false;
        }
        order = value < c.Number ? -1 : value > c.Number ? 1 : 0;
    } else {
        // Yes/no fields come this way too, compared as the text FieldText gives for them.
        const std::string value = text::SearchCase(FieldText(*c.Field, user));
        if (c.Compare == Condition::Op::Has)
            return value.find(c.Text) != std::string::npos;
        order = value < c.Text ? -1 : value > c.Text ? 1 : 0;
    }
    switch (c.Compare) {
    case Condition::Op::Eq: return order == 0;
    case Condition::Op::Ne: return order != 0;
    case Condition::Op::Lt: return order < 0;
    case Condition::Op::Le: return order <= 0;
    case Condition::Op::Gt: return order > 0;
    case Condition::Op::Ge: return order >= 0;
    // Not reached with a parsed condition: texts answered ~ above, and ParseCondition refuses it
    // for the other kinds.
    case Condition::Op::Has: return false;
    }
    return false;
}

// Every condition must hold; an empty list therefore matches every user.
bool MatchesAll(const std::vector<Condition>& conditions, const UserRecord& user, RaVersion version, Today today)
{
    for (const Condition& c : conditions)
        if (!Matches(c, user, version, today))
            return false;
    return true;
}

}  // namespace cli
