#!/bin/bash
# The build refuses a mutable variable of static storage outside the allow-list, however
# the code spells it, and lets constant data, vtables and allowed entries through.
# Usage: globals_test.sh CXX SOURCE_DIR OBJECT... (the program's objects as built)
set -u
cxx=$1 source_dir=$2
shift 2
check="$source_dir/tools/check_globals.py"
allowed="$source_dir/tools/globals_allowed.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

verdict() {  # name, expected: pass|fail, text the failure must name, allow file, objects...
    local name=$1 expected=$2 named=$3 allow=$4
    shift 4
    if python3 "$check" "$allow" "$work/stamp" "$@" >"$work/out.log" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "$name: the check should $expected but did $got"; cat "$work/out.log"; status=1
    elif [ -n "$named" ] && ! grep -qF -- "$named" "$work/out.log"; then
        echo "$name: the failure does not name '$named'"; cat "$work/out.log"; status=1
    else
        echo "$name: ok ($got)"
    fi
}

plant() {  # name, expected, text the failure must name, source
    printf '%s\n' "$4" >"$work/planted.cpp"
    if ! "$cxx" -std=c++20 -O2 -c "$work/planted.cpp" -o "$work/planted.o" 2>"$work/cc.log"; then
        echo "$1: the planted source does not compile"; cat "$work/cc.log"; status=1; return
    fi
    verdict "$1" "$2" "$3" "$allowed" "$work/planted.o"
}

verdict "the program as built" pass "" "$allowed" "$@"
verdict "the program with an empty allow-list" fail "pc::(anonymous namespace)::current_machine" /dev/null "$@"

plant "a variable at namespace scope" fail "tally::planted_count (.bss)" \
    'namespace tally { int planted_count = 0; int& Count() { return planted_count; } }'
plant "an initialised one in an unnamed namespace" fail "tally::(anonymous namespace)::planted_limit (.data)" \
    'namespace tally { namespace { int planted_limit = 7; } int& Limit() { return planted_limit; } }'
plant "a function's static" fail "tally::Count()::count" \
    'namespace tally { int& Count() { static int count; return count; } }'
plant "a const function's static built at run time, with its guard" fail "guard variable for tally::Names" \
    '#include <string>
namespace tally { std::string Make(); const std::string& Names() { static const std::string names = Make(); return names; } }'
plant "a template's static member" fail "tally::Counter<int>::count" \
    'namespace tally { template <class T> struct Counter { static inline int count = 0; }; int& Count() { return Counter<int>::count; } }'
plant "a static in an inline function" fail "tally::Count()::count" \
    'namespace tally { inline int& Count() { static int count = 0; return count; } int& Use() { return Count(); } }'
plant "thread-local data" fail "tally::per_thread (.tbss)" \
    'namespace tally { thread_local int per_thread = 0; int& Count() { return per_thread; } }'
plant "a static data member" fail "tally::Box::shared" \
    'namespace tally { struct Box { static int shared; }; int Box::shared = 0; int& Count() { return Box::shared; } }'
plant "constant data, a vtable and its typeinfo" pass "" \
    'namespace tally {
constexpr int kTable[] = {1, 2, 3};
const char* const kName = "tally";
struct Base { virtual ~Base(); virtual int Get() const; };
Base::~Base() = default;
int Base::Get() const { return kTable[2] + kName[0]; }
const int* Table() { return kTable; }
const char* const* Name() { return &kName; }
}'
plant "an entry of the allow-list" pass "" \
    'namespace pc { class Machine; namespace { Machine* current_machine = nullptr; } Machine*& Bound() { return current_machine; } }'

printf 'tally::planted_count\n' >"$work/no_reason.txt"
verdict "an allow-list entry without its reason" fail "with a reason" "$work/no_reason.txt" "$work/planted.o"
exit $status
