#!/bin/bash
# The build refuses a lower folder that includes a higher one, a program folder that
# includes a header of a folder outside the table (tests/), a folder kept apart from
# the host that includes a host header, and a folder other than host/ and app/ that names
# the host's own object (host::Host, HostOf), and a header with a using-directive; it takes
# the tree as it is.
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

try() {  # name, file, line to add, expected: pass|fail, text the failure must name
    local name=$1 file=$2 line=$3 expected=$4 named=${5:-}
    rm -rf "$work/src" "$work/build"
    mkdir -p "$work/src"
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$work/src" && tar -xf -)
    [ -n "$file" ] && printf '%s\n' "$line" >>"$work/src/$file"
    cmake -S "$work/src" -B "$work/build" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 || { echo "$name: configure failed"; cat "$work/configure.log"; status=1; return; }
    if cmake --build "$work/build" --target floors >"$work/build.log" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "$name: the build should $expected but did $got"; cat "$work/build.log"; status=1
    elif [ -n "$named" ] && ! grep -qF -- "$named" "$work/build.log"; then
        echo "$name: the failure does not name '$named'"; cat "$work/build.log"; status=1
    else
        echo "$name: ok ($got)"
    fi
}

try "the tree as it is" "" "" pass
try "dos/ including pc/" dos/cp437.cpp '#include "pc/machine.h"' fail 'dos/cp437.cpp'
try "pc/ including host/" pc/vga.cpp '#include "host/host.h"' fail 'pc/ may not include host/host.h'
try "users/ including editor/" users/records.cpp '#include "editor/editor_state.h"' fail 'users/ may not include editor/editor_state.h'
try "cli/ including editor/" cli/tool.cpp '#include "editor/editor_state.h"' fail 'cli/ may not include editor/editor_state.h'
try "setup/ including door/" setup/drop_file.cpp '#include "door/logon.h"' fail 'setup/ may not include door/logon.h'
try "a climb out by a relative path" text/text.cpp '#include "../cli/users_command.h"' fail 'text/text.cpp'
try "pc/ including a host header" pc/clock.cpp '#include <unistd.h>' fail 'pc/ is kept apart from the host'
try "door/ including host/" door/chat.cpp '#include "host/terminal.h"' fail 'door/ may not include host/terminal.h'
try "editor/ including host/" editor/startup.cpp '#include "host/log_file.h"' fail 'editor/ may not include host/log_file.h'
try "cli/ including a header of tests/" cli/tool.cpp '#include "tests/fixture.h"' fail 'cli/ may not include tests/fixture.h, which is in no folder of the program'
try "users/ including a header of a folder the table does not name" users/records.cpp '#include "util/strings.h"' fail 'users/ may not include util/strings.h, which is in no folder of the program'
try "app/ including a header of tests/ by a relative path" app/main.cpp '#include "../tests/shell_run.h"' fail 'app/main.cpp'
try "cli/ including host/, which it may" cli/tool.cpp '#include "host/log_file.h"' pass
try "door/ casting its edge to host::Host" door/chat.cpp 'auto* h = dynamic_cast<host::Host*>(pc::Pc().Edge());' fail 'door/ reaches the host only through pc::HostEdge'
try "editor/ asking HostOf" editor/startup.cpp 'auto* h = host::HostOf(pc::Pc());' fail 'editor/startup.cpp'
try "door/ including host/host.h" door/log.cpp '#include "host/host.h"' fail 'door/log.cpp'
try "app/ asking HostOf, which it may" app/main.cpp 'auto* h = host::HostOf(pc::Pc());' pass
try "a header with a using-directive" editor/screens.h 'using namespace users;' fail 'editor/screens.h'
try "a source file with a using-directive, which it may" editor/user_list.cpp 'using namespace users;' pass
exit $status
