// The sysop's chat with the caller, and the shell on the BBS machine.
#pragma once

namespace door {

void SysopChat();
void ShellToDos();

}  // namespace door
