// The local logons, and the system information screen on the local console.
#pragma once

namespace door {

// A number as the first argument is the node of a local logon.
void ApplyLocalNodeArgument();
void LocalLogon();
void SysopFastLogon();
// The two local logons as the readers of BBS types 1 and 2.
void RegisterLocalLogons();
// What the door knows of the caller and the line, from the door's records.
void ShowSystemInfo();

}  // namespace door
