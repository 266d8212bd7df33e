#!/bin/bash
# A folder kept apart from the host reaches it neither through a host header nor through
# the standard library (file streams, the file system, the system's clocks and time zones,
# the C library's time, files, commands and environment, the process's own streams, the
# host's entropy); a comment or a text that names them is no use of them,
# and a folder that is not apart may use them. Runs the check on a copy of the tree with
# the floors table of the build.
set -u
source_dir=$1
floors=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$work" && mkdir src && cd src && tar -xf -)
status=0

try() {  # name, file, line to add, expected: pass|fail, text the failure must name
    local name=$1 file=$2 line=$3 expected=$4 named=${5:-}
    [ -n "$file" ] && cp "$work/src/$file" "$work/saved" && printf '%s\n' "$line" >>"$work/src/$file"
    if python3 "$source_dir/tools/check_floors.py" "${table:-$floors}" "$work/src" "$work/ok" 2>"$work/log"; then got=pass; else got=fail; fi
    [ -n "$file" ] && cp "$work/saved" "$work/src/$file"
    if [ "$got" != "$expected" ]; then
        echo "$name: the check should $expected but did $got"; cat "$work/log"; status=1
    elif [ -n "$named" ] && ! grep -qF -- "$named" "$work/log"; then
        echo "$name: the failure does not name '$named'"; cat "$work/log"; status=1
    else
        echo "$name: ok ($got)"
    fi
}

try "the tree as it is" "" "" pass
try "dos/ including a host header" dos/cp437.cpp '#include <unistd.h>' fail 'dos/cp437.cpp:'
try "dos/ including <fstream>" dos/system.cpp '#include <fstream>' fail 'dos/ is kept apart from the host and may not include <fstream>'
try "text/ including <filesystem>" text/text.cpp '#include <filesystem>' fail 'may not include <filesystem>'
try "users/ including <ctime>" users/versions.cpp '#include <ctime>' fail 'may not include <ctime>'
try "users/ reading a file stream" users/versions.cpp 'const bool planted = std::ifstream("USERS.BBS").good();' fail 'users/versions.cpp:'
try "setup/ writing a file stream" setup/drop_file.cpp 'static std::ofstream planted;' fail 'may not use std::ofstream (a file stream)'
try "editor/ asking std::filesystem" editor/startup.cpp 'const bool planted = std::filesystem::exists("x");' fail 'may not use std::filesystem'
try "users/ reading the system clock" users/journal.cpp 'const auto planted = std::chrono::system_clock::now();' fail 'may not use system_clock'
try "door/ reading the C library's time" door/log.cpp 'const auto planted = std::time(nullptr);' fail 'may not use std::time'
try "screen/ asking localtime_r" screen/video.cpp 'void Planted(const long* t, void* tm) { localtime_r(t, tm); }' fail 'may not use localtime_r'
try "comm/ reading the environment" comm/uart.cpp 'const char* planted = std::getenv("HOME");' fail 'may not use std::getenv'
# The standard library's other ways to the host: files by name, commands, the C library's
# clock, the process's own streams, the host's entropy and its time zones.
while IFS='|' read -r file line named; do
    try "$file: $line" "$file" "$line" fail "$named"
done <<'PLANTS'
users/versions.cpp|const int planted = std::remove("USERS.BBS");|may not use std::remove (the C library's host)
users/journal.cpp|const int planted = remove("USERS.BBS");|may not use remove (the C library's host)
setup/drop_file.cpp|const int planted = std::rename("a", "b");|may not use std::rename (the C library's host)
dos/system.cpp|const int planted = ::rename("a", "b");|may not use ::rename (the C library's host)
door/chat.cpp|const int planted = std::system("sh");|may not use std::system (the C library's host)
editor/startup.cpp|const int planted = system("sh");|may not use system (the C library's host)
pc/clock.cpp|const auto planted = std::clock();|may not use std::clock (the C library's time)
screen/video.cpp|const auto planted = clock();|may not use clock (the C library's time)
door/log.cpp|void Planted() { std::cout << "x"; }|may not use std::cout (the process's streams)
editor/user_list.cpp|void Planted() { std::cerr << "x"; }|may not use std::cerr (the process's streams)
users/session.cpp|void Planted() { std::clog << "x"; }|may not use std::clog (the process's streams)
setup/control_file.cpp|void Planted(int& n) { std::cin >> n; }|may not use std::cin (the process's streams)
comm/uart.cpp|void Planted() { std::printf("x"); }|may not use std::printf (the process's streams)
comm/fossil.cpp|void Planted() { printf("x"); }|may not use printf (the process's streams)
text/text.cpp|void Planted() { std::puts("x"); }|may not use std::puts (the process's streams)
dos/cp437.cpp|void Planted() { std::fputs("x", stderr); }|may not use stderr (the process's streams)
pc/vga.cpp|void Planted() { std::fprintf(stdout, "x"); }|may not use stdout (the process's streams)
screen/console.cpp|void Planted() { perror("x"); }|may not use perror (the process's streams)
door/output.cpp|const int planted = std::getchar();|may not use std::getchar (the process's streams)
users/records.cpp|std::random_device planted;|may not use random_device (the host's entropy)
door/log.cpp|const auto* planted = std::chrono::current_zone();|may not use current_zone (the host's time zones)
users/journal.cpp|const auto& planted = std::chrono::get_tzdb();|may not use get_tzdb (the host's time zones)
editor/startup.cpp|const auto* planted = std::chrono::locate_zone("Europe/Paris");|may not use locate_zone (the host's time zones)
pc/clock.cpp|#include <iostream>|pc/ is kept apart from the host and may not include <iostream>
PLANTS
try "pc/ a comment and a text that name them" pc/clock.cpp '// std::ifstream, std::filesystem, system_clock and time() are the host'"'"'s; const char* s = "time(";' pass
try "pc/ a text that names them" pc/clock.cpp 'const char* planted = "std::ofstream, getenv(\"x\"), system_clock";' pass
try "pc/ a member named time" pc/clock.cpp 'const auto planted = clock.time();' pass
try "pc/ members named remove, rename, system and clock" pc/clock.cpp 'void Planted(T& a, T* b) { a.remove(1); b->rename(2); a.system(); b->clock(); }' pass
try "pc/ the algorithms of ranges, a text naming the streams" pc/clock.cpp 'void Planted(V& v) { std::ranges::remove(v, 0); const char* s = "std::cout stderr printf("; }' pass
try "cli/, not apart, writing std::cout" cli/tool.cpp 'void Planted() { std::cout << "x"; std::remove("x"); }' pass
try "host/ asking the time zone" host/host_clock.cpp 'const auto* planted = std::chrono::current_zone();' pass
try "cli/, not apart, using std::filesystem" cli/tool.cpp 'const bool planted = std::filesystem::exists("x");' pass
try "host/ using a file stream" host/log_file.cpp 'static std::ifstream planted;' pass
# What a header of a folder that is not apart brings counts as the including file's own,
# through every header on the way, and the fault names the chain; a table that lets door/
# use host/ shows it on its own, without the floor's fault.
try "door/ including a host header that brings <sys/types.h>" door/chat.cpp '#include "host/log_file.h"' fail \
    'door/ is kept apart from the host and may not include <sys/types.h>, which door/chat.cpp -> host/log_file.h brings'
try "editor/ reaching <poll.h> two headers down" editor/user_list.cpp '#include "host/host.h"' fail \
    'may not include <poll.h>, which editor/user_list.cpp -> host/host.h -> host/'
table=$work/floors_door_host.txt
sed 's/^door /door host /' "$floors" >"$table"
try "door/ on a table that lets it use host/: still not <sys/types.h> through it" door/log.h '#include "host/log_file.h"' fail \
    'may not include <sys/types.h>, which door/log.h -> host/log_file.h brings'
try "door/ on that table, a host header that brings nothing of the host" door/chat.cpp '#include "host/lines/utf8_codec.h"' pass
# A header of the host's with inline code that reads a file stream, reached through another.
printf '#pragma once\n#include <string>\ninline bool PlantedExists(const std::string& p) { return std::ifstream(p).good(); }\n' >"$work/src/host/planted_inline.h"
printf '#pragma once\n#include "host/planted_inline.h"\n' >"$work/src/host/planted_outer.h"
try "door/ reaching a file stream through two host headers" door/chat.cpp '#include "host/planted_outer.h"' fail \
    'door/ is kept apart from the host and may not use std::ifstream (a file stream), which door/chat.cpp -> host/planted_outer.h -> host/planted_inline.h brings'
printf '#pragma once\n#include "host/planted_outer.h"\n' >"$work/src/host/planted_inline.h"
try "door/ on that table, host headers that include each other" door/chat.cpp '#include "host/planted_outer.h"' pass
rm "$work/src/host/planted_inline.h" "$work/src/host/planted_outer.h"
unset table
exit $status
