// The host terminal that shows the local screen and gives the local keyboard.
// The curses implementation lives in one .cpp file; no header of ours includes curses.
#pragma once

#include <memory>
#include <vector>

#include "pc/keyboard.h"
#include "pc/vga.h"

namespace host {

using pc::Vga;
using pc::TermKey;

class HostTerminal {
public:
    virtual ~HostTerminal() = default;
    // Paint video memory: CP437 glyphs as Unicode, PC colours as terminal colours.
    virtual void Render(const Vga& video) = 0;
    // The keys typed since the last call, without waiting.
    virtual void ReadKeys(std::vector<TermKey>& keys) = 0;
    // A descriptor that becomes readable when a key arrives, or -1.
    virtual int InputFd() const = 0;
    // The descriptor the terminal is drawn on (what a shell gets as stdout and stderr).
    virtual int OutputFd() const { return InputFd(); }
    // The terminal lost its picture (resized, handed back) and wants a full paint.
    virtual bool NeedsRepaint() const = 0;
    virtual void Beep() = 0;
    // Hand the terminal back to the host as it was (a shell, the end of the program),
    // and take it again.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};

// The terminal on stdin/stdout through ncursesw, or nullptr when there is none
// (not a terminal, or VORNEX_HEADLESS set): the console then works in memory only.
std::unique_ptr<HostTerminal> OpenCursesTerminal();
// The sysop's own terminal (/dev/tty) when the caller is on stdin and stdout and that
// terminal is not the caller's line; otherwise nullptr.
std::unique_ptr<HostTerminal> OpenSysopTerminal();

}  // namespace host
