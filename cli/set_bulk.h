// The bulk set under set --where and validate: the users a choice picks, each changed by
// the same Field=Value words in its own checked save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/tool.h"
#include "users/userbase.h"

namespace cli {

// Which users a bulk set changes, and what it tells the log and the history.
struct SetChoice {
    std::string Command;  // the log's and the history's word for it: "set --where 'Security<20'"
    std::function<bool(std::uint32_t, const users::UserRecord&)> Picked;
    // What chose the user, asked again of the record under its locks (empty: it still
    // holds); the on-line check comes after it.
    users::StillChosen Still;
};

// The users --where picks (deleted ones only with --deleted), for `command` ("set").
SetChoice WhereChoice(const Tool& tool, const Options& o, const std::string& command);
// o.Words set on each user `choice` picks, by set --where's rules: each change checked
// for every chosen user before the first write, then one checked save a user; `name` is
// the bulk's word in its lines ("set"). The base is opened already.
int SetChosen(Tool& tool, const Options& o, const Io& io, const SetChoice& choice, std::string_view name);

}  // namespace cli
