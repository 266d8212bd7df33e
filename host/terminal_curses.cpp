// The local screen and keyboard on the host terminal, through ncursesw. Curses stays in
// this file because its macros would alias names of our own.
#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <langinfo.h>
#include <wchar.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "dos/cp437.h"
#include "host/terminal.h"
#include "host/host_tty.h"
#include "host/signals.h"

namespace host {

using pc::Vga;
using pc::TermKey;
using dos::Cp437ToUnicode;
using dos::UnicodeToCp437;

namespace {

// PC colour number (0-7) to the curses colour of the same hue.
constexpr short kCursesHue[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Without a UTF-8 locale, or on a terminal such as a vt100, a PC glyph is drawn with the
// terminal's line-drawing set or a plain ASCII stand-in; never as a blank.
chtype AsciiGlyph(std::uint8_t pc)
{
    switch (pc) {
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: return ACS_RARROW;
    case 0x1B: return ACS_LARROW;
    case 0x10: return '>';
    case 0x11: return '<';
    case 0xFE: return '#';  // the deleted mark
    case 0xF9: case 0xFA: case 0x07: return '.';
    case 0x00: case 0xFF: return ' ';
    default: break;
    }
    if (pc >= 32 && pc < 127)
        return pc;
    // The accented letters as their plain letters.
    static constexpr char kLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?" "?!<>";
    if (pc >= 0x80 && pc <= 0xAF)
        return static_cast<unsigned char>(kLetters[pc - 0x80]);
    if (pc == 0xE1)
        return 's';
    return '?';
}

// Ctrl-Z, noted by the handler and taken where the terminal is read or painted. Left to
// curses, the stop handler is unset and set again around every screen update: two system
// calls a clock tick.
volatile std::sig_atomic_t stop_asked = 0;

extern "C" void OnStopKey(int)
{
    stop_asked = 1;
}

// Before curses starts: where the stop key has its default action, it is ours (curses then
// leaves it alone); one that the parent set aside stays so.
// A window resize, noted likewise and taken where the screen is painted; the handler wakes
// the host's wait, which looks at curses only when keys came.
volatile std::sig_atomic_t resize_asked = 0;

extern "C" void OnResize(int)
{
    // The wake's write must not change the errno of the code the signal came between.
    const int saved_errno = errno;
    resize_asked = 1;
    WakeWait();
    errno = saved_errno;
}

void TakeResizeSignal()
{
    struct sigaction old {};
    if (sigaction(SIGWINCH, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
        return;
    struct sigaction ours {};
    ours.sa_handler = OnResize;
    sigemptyset(&ours.sa_mask);
    (void)sigaction(SIGWINCH, &ours, nullptr);
}

void TakeStopKey()
{
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
        return;
    struct sigaction ours {};
    ours.sa_handler = OnStopKey;
    sigemptyset(&ours.sa_mask);
    (void)sigaction(SIGTSTP, &ours, nullptr);
}

bool UnicodeTerminal()
{
    const char* codeset = nl_langinfo(CODESET);
    const char* term = std::getenv("TERM");
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    const bool vt = term != nullptr && std::strncmp(term, "vt", 2) == 0;
    return utf8 && !vt;
}

// The bytes of one screen update. The buffer is made big enough for the update's worst case
// before it is composed, so that adding to it is a copy and nothing more (a page flip adds
// a thousand pieces).
class FrameBytes {
public:
    void Start(std::size_t most)
    {
        if (bytes_.size() < most)
            bytes_.resize(most);
        size_ = 0;
    }
    void Add(std::string_view text)
    {
        std::memcpy(bytes_.data() + size_, text.data(), text.size());
        size_ += text.size();
    }
    // `length` bytes of `four`, copied whole: the room for four is in the worst case.
    void AddFour(const std::array<char, 4>& four, std::size_t length)
    {
        std::memcpy(bytes_.data() + size_, four.data(), four.size());
        size_ += length;
    }
    std::string_view View() const { return {bytes_.data(), size_}; }
    bool Empty() const { return size_ == 0; }

private:
    std::vector<char> bytes_;
    std::size_t size_ = 0;
};

class CursesTerminal final : public HostTerminal {
public:
    CursesTerminal(SCREEN* screen, std::FILE* own = nullptr) : screen_(screen), own_(own), unicode_(UnicodeTerminal())
    {
        for (std::size_t pc = 0; pc < glyphs_.size(); ++pc) {
            glyphs_[pc] = static_cast<wchar_t>(Cp437ToUnicode(static_cast<std::uint8_t>(pc)));
            narrow_[pc] = wcwidth(glyphs_[pc]) == 1;
        }
        set_term(screen_);
        cbreak();  // Ctrl-C still interrupts: the DOS Ctrl-Break check stays on
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        meta(stdscr, TRUE);
        // A terminal sends an escape sequence in one write, which curses finds whole
        // without waiting; a lone ESC is the sysop's at once. The door's own pause after
        // every key then is the one wait, and what comes split is put together there.
        set_escdelay(0);
        typeahead(-1);  // an update is never cut short to look for keys (two polls a tick)
        leaveok(stdscr, FALSE);
        scrollok(stdscr, FALSE);
        if (has_colors()) {
            start_color();
            // Sixteen foregrounds need 128 pairs and 16 colours; otherwise eight hues and
            // bold for the bright ones, in 64 pairs (pair 0 is the terminal's grey on black).
            bright_colours_ = COLORS >= 16 && COLOR_PAIRS > 128;
            colour_ = true;
            for (int fg = 0; fg < 16; ++fg) {
                for (int bg = 0; bg < 8; ++bg) {
                    const int pair = PairOf(fg, bg);
                    if (pair > 0 && pair < COLOR_PAIRS) {
                        const short curses_fg = static_cast<short>(kCursesHue[fg & 7] + ((fg >= 8 && bright_colours_) ? 8 : 0));
                        init_pair(static_cast<short>(pair), curses_fg, kCursesHue[bg]);
                    }
                }
            }
        }
        own_paint_ = PrepareOwnPaint();
        // A screen fresh from newterm flushes its output at every cursor motion (three
        // writes a clock tick) until it has once been suspended and taken back: it is,
        // before anything is drawn.
        def_prog_mode();
        endwin();
        reset_prog_mode();
    }
    ~CursesTerminal() override
    {
        set_term(screen_);
        if (!suspended_)
            EndCurses();
        delscreen(screen_);
        if (own_ != nullptr)
            (void)std::fclose(own_);  // the terminal: nothing of ours is buffered there
        if (spool_ >= 0)
            close(spool_);
    }

    void Render(const Vga& video) override
    {
        TakeStop();
        set_term(screen_);
        TakeResize();
        const int rows = video.Rows();
        if (LINES < rows || COLS < Vga::kColumns) {
            ShowTooSmall(rows);
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(rows) * kRowBytes;
        const bool whole = repaint_ || shown_rows_ != rows || shown_.size() != bytes;
        curs_set(video.CursorHidden() ? 0 : 1);
        repaint_ = false;
        if (own_paint_ && !whole) {
            if (!PaintOwn(video, rows))
                repaint_ = true;  // the terminal did not take the update whole: the next paint draws all of it
        } else {
            PaintThroughCurses(video, rows, whole);
        }
        shown_.assign(video.Memory(), video.Memory() + bytes);
        shown_rows_ = rows;
    }

    void ReadKeys(std::vector<TermKey>& keys) override
    {
        TakeStop();
        if (suspended_)
            return;
        set_term(screen_);
        wint_t ch = 0;
        for (;;) {
            const int kind = get_wch(&ch);
            if (kind == ERR)
                break;
            if (kind == KEY_CODE_YES) {
                AddFunctionKey(static_cast<int>(ch), keys);
                continue;
            }
            if (ch < 128) {
                keys.push_back({TermKey::Char, static_cast<std::uint8_t>(ch)});
            } else if (const int pc = UnicodeToCp437(static_cast<char32_t>(ch)); pc >= 0) {
                keys.push_back({TermKey::Char, static_cast<std::uint8_t>(pc)});
            }
        }
    }

    bool NeedsRepaint() const override { return repaint_ || stop_asked != 0 || resize_asked != 0; }
    int InputFd() const override { return own_ != nullptr ? fileno(own_) : STDIN_FILENO; }
    int OutputFd() const override { return own_ != nullptr ? fileno(own_) : STDOUT_FILENO; }

    void Beep() override
    {
        set_term(screen_);
        beep();
    }

    void Suspend() override
    {
        if (suspended_)
            return;
        set_term(screen_);
        def_prog_mode();
        EndCurses();
        suspended_ = true;
    }

    void Resume() override
    {
        if (!suspended_)
            return;
        set_term(screen_);
        reset_prog_mode();
        if (curses_behind_)
            PaintShownIntoCurses();  // the screen comes back as it was left, not as curses last drew it
        clearok(stdscr, TRUE);
        refresh();
        curses_behind_ = false;
        own_cursor_ = curses_cursor_;
        suspended_ = false;
        repaint_ = true;
        stop_asked = 0;  // a Ctrl-Z typed while the terminal was handed over was not ours
    }

private:
    static constexpr std::size_t kRowBytes = static_cast<std::size_t>(Vga::kColumns) * 2;
    static constexpr std::size_t kGlyphRoom = 4;     // the most bytes of a glyph
    static constexpr std::size_t kAddressRoom = 16;  // and of a cursor address
    // Where a column's character is in a row of video memory; its attribute follows it.
    static constexpr std::size_t CellAt(int column) { return static_cast<std::size_t>(column) * 2; }

    // The update through curses: only the cells that changed since the last paint go to
    // it (a clock tick is a handful), unless the picture was lost or curses no longer
    // knows what the terminal shows (the own paint drew since), which draws all of it.
    void PaintThroughCurses(const Vga& video, int rows, bool whole)
    {
        if (curses_behind_) {
            clearok(stdscr, TRUE);
            whole = true;
        }
        int changed = 0;
        for (int row = 0; row < rows; ++row) {
            const std::size_t start = static_cast<std::size_t>(row) * kRowBytes;
            changed += PaintRow(video.Memory() + start, whole ? nullptr : shown_.data() + start, row);
        }
        move(video.CursorRow(), video.CursorColumn());
        curses_cursor_ = {video.CursorRow(), video.CursorColumn()};
        own_cursor_ = curses_cursor_;
        curses_behind_ = false;
        // A clock tick is a few cells and a write or two: only a bigger update is spooled.
        if (changed <= kSpoolCells) {
            refresh();
        } else if (!SpooledRefresh()) {
            // The terminal did not take the update whole: the next paint draws all of it.
            clearok(stdscr, TRUE);
            repaint_ = true;
        }
    }

    // What was last painted, into curses' window, for curses to draw it again whole.
    void PaintShownIntoCurses()
    {
        for (int row = 0; row < shown_rows_; ++row)
            (void)PaintRow(shown_.data() + static_cast<std::size_t>(row) * kRowBytes, nullptr, row);
        move(curses_cursor_.first, curses_cursor_.second);
    }

    // One row of video memory (`now`) against the same row as last painted (`was`, or
    // nullptr for all of it): each run of cells that changed goes to curses, in one call
    // where the glyphs allow; the number of cells that changed.
    int PaintRow(const std::uint8_t* now, const std::uint8_t* was, int row)
    {
        if (was != nullptr && std::memcmp(now, was, kRowBytes) == 0)
            return 0;
        const auto same = [&](int column) {
            const std::size_t at = CellAt(column);
            return was != nullptr && now[at] == was[at] && now[at + 1] == was[at + 1];
        };
        int changed = 0;
        for (int column = 0; column < Vga::kColumns;) {
            if (same(column)) {
                ++column;
                continue;
            }
            int end = column + 1;
            while (end < Vga::kColumns && !same(end))
                ++end;
            PaintRun(now, row, column, end);
            changed += end - column;
            column = end;
        }
        return changed;
    }

    // Cells [first, end) of a row, in the terminal's own glyphs.
    void PaintRun(const std::uint8_t* row_cells, int row, int first, int end)
    {
        if (unicode_) {
            PaintWideRun(row_cells, row, first, end);
            return;
        }
        for (int column = first; column < end; ++column)
            mvaddch(row, column, AsciiGlyph(row_cells[CellAt(column)]) | CellLook(row_cells[CellAt(column) + 1]));
    }

    // Cells [first, end) of a row as Unicode glyphs. A glyph that is not one column wide in
    // this locale goes through curses' own placing, as a character typed there would.
    void PaintWideRun(const std::uint8_t* row_cells, int row, int first, int end)
    {
        std::array<cchar_t, Vga::kColumns> run{};
        int run_start = first;  // the column of run[0]
        std::size_t count = 0;
        const auto flush = [&] {
            if (count > 0)
                mvadd_wchnstr(row, run_start, run.data(), static_cast<int>(count));
            count = 0;
        };
        for (int column = first; column < end; ++column) {
            const std::uint8_t pc = row_cells[CellAt(column)];
            const attr_t look = CellLook(row_cells[CellAt(column) + 1]);
            const wchar_t glyph[2] = {glyphs_[pc], 0};
            cchar_t cell;
            setcchar(&cell, glyph, look & ~A_COLOR, static_cast<short>(PAIR_NUMBER(look)), nullptr);
            if (!narrow_[pc]) {
                flush();
                mvadd_wch(row, column, &cell);
                continue;
            }
            if (count == 0)
                run_start = column;
            run[count++] = cell;
        }
        flush();
    }

    // A PC attribute as curses attributes and colour pair.
    attr_t CellLook(std::uint8_t attr) const
    {
        const int fg = attr & 0x0F;
        const int bg = (attr >> 4) & 0x07;
        attr_t attrs = A_NORMAL;
        int pair = 0;
        if (colour_) {
            pair = PairOf(fg, bg);
            if (pair >= COLOR_PAIRS)
                pair = 0;
            if (fg >= 8 && !bright_colours_)
                attrs |= A_BOLD;
        } else {
            if (bg != 0)
                attrs |= A_REVERSE;
            if (fg >= 8)
                attrs |= A_BOLD;
        }
        return attrs | static_cast<attr_t>(COLOR_PAIR(pair));
    }

    // Ctrl-Z: the terminal back as the shell had it, the program stopped as the key asks,
    // and on its return the screen whole again.
    // Curses learns the new size from the terminal and the next paint draws all of it.
    void TakeResize()
    {
        if (resize_asked == 0 || suspended_)
            return;
        resize_asked = 0;
        winsize size {};
        if (ioctl(OutputFd(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            (void)resize_term(size.ws_row, size.ws_col);
        repaint_ = true;
    }

    void TakeStop()
    {
        if (stop_asked == 0 || suspended_)
            return;
        stop_asked = 0;
        Suspend();
        struct sigaction standard {}, ours {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        if (sigaction(SIGTSTP, &standard, &ours) == 0) {
            (void)raise(SIGTSTP);
            (void)sigaction(SIGTSTP, &ours, nullptr);
        }
        Resume();
    }

    // curses writes a big screen update in pieces of its buffer and spins on a terminal
    // that takes nothing (a non-blocking one a line shares); the update goes to a file in
    // memory instead and reaches the terminal in one write, waited for in one place.
    // Without the file (no memfd), curses writes as it would.
    bool SpooledRefresh()
    {
        const int out = OutputFd();
        if (spool_ < 0)
            spool_ = memfd_create("vornex-screen", MFD_CLOEXEC);
        const int saved = spool_ >= 0 ? fcntl(out, F_DUPFD_CLOEXEC, 3) : -1;
        if (saved < 0 || dup2(spool_, out) < 0) {
            if (saved >= 0)
                close(saved);
            refresh();
            return true;
        }
        refresh();  // ends with curses' own flush: the whole update is in the spool now
        (void)dup2(saved, out);
        close(saved);
        const off_t size = lseek(spool_, 0, SEEK_CUR);
        bool whole = size >= 0;
        if (size > 0) {
            std::string update(static_cast<std::size_t>(size), '\0');
            whole = pread(spool_, update.data(), update.size(), 0) == size && WriteWhole(out, update);
        }
        // The next update starts at the spool's beginning; what an earlier, longer one left
        // past it is never read (only up to the offset is), so the file is not cut.
        (void)lseek(spool_, 0, SEEK_SET);
        return whole;
    }

    // The own paint: the cells that changed, each run at its cursor address, a look only
    // where it changes, and the cursor where the program has it, composed here and written
    // in one write. Curses, which would format every cell's attributes again and write in
    // pieces, keeps the terminal's modes and the keys; its window is not touched meanwhile,
    // so reading a key never redraws. False when the terminal did not take the update whole.
    bool PaintOwn(const Vga& video, int rows)
    {
        frame_.Start(static_cast<std::size_t>(rows) * Vga::kColumns * (longest_look_ + kGlyphRoom + kAddressRoom) + normal_look_.size() +
                     kAddressRoom);
        int look = -1;
        std::pair<int, int> at{-1, -1};  // where the terminal's cursor is, when known
        for (int row = 0; row < rows; ++row) {
            const std::size_t start = static_cast<std::size_t>(row) * kRowBytes;
            const std::uint8_t* now = video.Memory() + start;
            const std::uint8_t* was = shown_.data() + start;
            if (std::memcmp(now, was, kRowBytes) == 0)
                continue;
            for (int column = 0; column < Vga::kColumns;) {
                if (SameCell(now, was, column)) {
                    ++column;
                    continue;
                }
                const int end = RunEnd(now, was, column);
                if (at != std::pair{row, column})
                    AddCursorAt(row, column);
                for (int cell = column; cell < end; ++cell) {
                    const int cell_look = same_look_[now[CellAt(cell) + 1]];
                    if (cell_look != look) {
                        frame_.Add(looks_[static_cast<std::size_t>(cell_look)]);
                        look = cell_look;
                    }
                    const std::uint8_t pc = now[CellAt(cell)];
                    frame_.AddFour(utf8_[pc], utf8_length_[pc]);
                }
                // Past the last column the cursor waits to wrap: it is placed again.
                at = end < Vga::kColumns ? std::pair{row, end} : std::pair{-1, -1};
                column = end;
            }
        }
        if (look >= 0)
            frame_.Add(normal_look_);  // as curses leaves the terminal after its own updates
        const std::pair<int, int> cursor{video.CursorRow(), video.CursorColumn()};
        if (frame_.Empty() && cursor == own_cursor_)
            return true;
        if (at != cursor)
            AddCursorAt(cursor.first, cursor.second);
        own_cursor_ = cursor;
        curses_behind_ = true;
        return WriteWhole(OutputFd(), frame_.View());
    }

    static bool SameCell(const std::uint8_t* now, const std::uint8_t* was, int column)
    {
        const std::size_t at = CellAt(column);
        return now[at] == was[at] && now[at + 1] == was[at + 1];
    }

    // The end of the run of changed cells from `first`: a gap of a few unchanged cells is
    // written again rather than skipped, which takes fewer bytes than a cursor address.
    static int RunEnd(const std::uint8_t* now, const std::uint8_t* was, int first)
    {
        constexpr int kGap = 3;
        int end = first + 1;
        for (int column = end; column < Vga::kColumns && column - end <= kGap; ++column)
            if (!SameCell(now, was, column))
                end = column + 1;
        return end;
    }

    // The ANSI cursor address of a cell, which the terminal's own (checked once) equals.
    static std::string_view CursorAddress(int row, int column, std::array<char, kAddressRoom>& text)
    {
        std::size_t length = 0;
        const auto put = [&](char c) {
            if (length < text.size())
                text[length++] = c;
        };
        const auto number = [&](int value) {
            std::array<char, 12> digits{};
            const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
            for (const char* digit = digits.data(); error == std::errc{} && digit != end; ++digit)
                put(*digit);
        };
        put('\x1b');
        put('[');
        number(row + 1);
        put(';');
        number(column + 1);
        put('H');
        return {text.data(), length};
    }

    void AddCursorAt(int row, int column)
    {
        std::array<char, kAddressRoom> text{};
        frame_.Add(CursorAddress(row, column, text));
    }

    // curses ends from where it believes the cursor is (it moves it to the last row from
    // there): after the own paint, the cursor is put back there first.
    void EndCurses()
    {
        if (curses_behind_) {
            std::array<char, kAddressRoom> text{};
            (void)WriteWhole(OutputFd(), CursorAddress(curses_cursor_.first, curses_cursor_.second, text));
        }
        endwin();
    }

    // A terminfo string, or nullptr when the terminal has none.
    static const char* Capability(const char* name)
    {
        const char* value = tigetstr(name);
        // (char*)-1 says the name is not a string capability.
        return value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1 || *value == '\0' ? nullptr : value;
    }

    // The own paint needs a UTF-8 terminal on which every PC glyph is one column wide, the
    // ANSI cursor address, a last cell that does not scroll, and the capabilities curses
    // makes the looks of; on any other terminal curses paints, as before.
    bool PrepareOwnPaint()
    {
        if (!unicode_ || std::find(narrow_.begin(), narrow_.end(), false) != narrow_.end())
            return false;
        if (tigetflag("am") > 0 && tigetflag("xenl") <= 0)
            return false;
        const char* address = Capability("cup");
        if (address == nullptr)
            return false;
        for (const auto& [row, column] : {std::pair{0, 0}, std::pair{9, 41}, std::pair{24, 79}, std::pair{49, 79}}) {
            std::array<char, kAddressRoom> text{};
            const char* expected = tiparm(address, row, column);
            if (expected == nullptr || CursorAddress(row, column, text) != expected)
                return false;
        }
        for (std::size_t pc = 0; pc < utf8_.size(); ++pc) {
            std::mbstate_t state{};
            std::array<char, MB_LEN_MAX> bytes{};
            const std::size_t length = std::wcrtomb(bytes.data(), glyphs_[pc], &state);
            if (length == static_cast<std::size_t>(-1) || length == 0 || length > kGlyphRoom)
                return false;
            std::copy_n(bytes.begin(), length, utf8_[pc].begin());
            utf8_length_[pc] = length;
        }
        for (std::size_t attr = 0; attr < looks_.size(); ++attr) {
            const attr_t cell = CellLook(static_cast<std::uint8_t>(attr));
            if (!MakeLook(cell & ~A_COLOR, PAIR_NUMBER(cell), looks_[attr]))
                return false;
            same_look_[attr] = static_cast<int>(attr);
            for (std::size_t earlier = 0; earlier < attr; ++earlier)
                if (looks_[earlier] == looks_[attr]) {
                    same_look_[attr] = static_cast<int>(earlier);
                    break;
                }
            longest_look_ = std::max(longest_look_, looks_[attr].size());
        }
        return MakeLook(A_NORMAL, 0, normal_look_);
    }

    // The sequence that sets the terminal to `attrs` in colour pair `pair` from any state,
    // made of the capabilities curses uses: the reset, then bold or reverse, then the
    // pair's colours (pair 0 too, which curses draws as its grey on black).
    bool MakeLook(attr_t attrs, int pair, std::string& look) const
    {
        const char* reset = Capability("sgr0");
        if (reset == nullptr)
            return false;
        look = reset;
        for (const auto& [attr, name] : {std::pair{A_BOLD, "bold"}, std::pair{A_REVERSE, "rev"}}) {
            if ((attrs & attr) == 0)
                continue;
            const char* on = Capability(name);
            if (on == nullptr)
                return false;
            look += on;
        }
        if (!colour_)
            return true;
        short fg = 0, bg = 0;
        const char* foreground = Capability("setaf");
        const char* background = Capability("setab");
        if (foreground == nullptr || background == nullptr || pair_content(static_cast<short>(pair), &fg, &bg) != OK || fg < 0 || bg < 0)
            return false;
        for (const auto& [capability, colour] : {std::pair{foreground, fg}, std::pair{background, bg}}) {
            const char* set = tiparm(capability, colour);
            if (set == nullptr)
                return false;
            look += set;
        }
        return true;
    }

    // The terminal may be non-blocking (a line shares it): a full one is waited for.
    static bool WriteWhole(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = write(fd, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0)
                    return false;  // a terminal that takes nothing for a second: the next paint tries again
            } else {
                return false;
            }
        }
        return true;
    }

    int PairOf(int fg, int bg) const { return bright_colours_ ? 1 + fg * 8 + bg : ((fg & 7) ^ 7) * 8 + bg; }

    void ShowTooSmall(int rows)
    {
        if (curses_behind_)
            clearok(stdscr, TRUE);
        curses_behind_ = false;
        own_cursor_ = {-1, -1};
        erase();
        const std::string notice = "Vornex needs a terminal of 80 x " + std::to_string(rows) + "; this one is " +
                                   std::to_string(COLS) + " x " + std::to_string(LINES) + ". Please enlarge it.";
        mvaddnstr(0, 0, notice.c_str(), COLS);
        curs_set(0);
        refresh();
        repaint_ = false;
    }

    void AddFunctionKey(int code, std::vector<TermKey>& keys)
    {
        if (code >= KEY_F(1) && code <= KEY_F(12)) {
            keys.push_back({TermKey::Function, static_cast<std::uint8_t>(code - KEY_F0)});
            return;
        }
        switch (code) {
        case KEY_UP: keys.push_back({TermKey::Up, 0}); break;
        case KEY_DOWN: keys.push_back({TermKey::Down, 0}); break;
        case KEY_LEFT: keys.push_back({TermKey::Left, 0}); break;
        case KEY_RIGHT: keys.push_back({TermKey::Right, 0}); break;
        case KEY_HOME: keys.push_back({TermKey::Home, 0}); break;
        case KEY_END: keys.push_back({TermKey::End, 0}); break;
        case KEY_PPAGE: keys.push_back({TermKey::PageUp, 0}); break;
        case KEY_NPAGE: keys.push_back({TermKey::PageDown, 0}); break;
        case KEY_IC: keys.push_back({TermKey::Insert, 0}); break;
        case KEY_DC: keys.push_back({TermKey::Delete, 0}); break;
        case KEY_BACKSPACE: keys.push_back({TermKey::Backspace, 0}); break;
        case KEY_ENTER: keys.push_back({TermKey::Enter, 0}); break;
        case KEY_RESIZE: repaint_ = true; break;
        default: break;
        }
    }

    SCREEN* screen_;
    std::FILE* own_;
    bool unicode_;
    bool colour_ = false;
    bool bright_colours_ = false;
    bool suspended_ = false;
    bool repaint_ = true;
    int spool_ = -1;  // the memory file a screen update is written to first
    bool own_paint_ = false;      // updates are composed here rather than by curses
    bool curses_behind_ = false;  // the own paint drew since curses last did
    std::pair<int, int> curses_cursor_{0, 0};  // where curses left the cursor (row, column)
    std::pair<int, int> own_cursor_{-1, -1};   // where the own paint left it
    std::array<std::string, 256> looks_{};     // each PC attribute as the terminal's sequence
    std::string normal_look_;                  // the attributes curses keeps between its updates
    std::size_t longest_look_ = 0;
    std::array<std::array<char, kGlyphRoom>, 256> utf8_{};  // each PC character in the locale's bytes
    std::array<std::size_t, 256> utf8_length_{};
    std::array<int, 256> same_look_{};         // the first attribute of the same look
    FrameBytes frame_;                         // the update being composed
    static constexpr int kSpoolCells = 40;
    std::vector<std::uint8_t> shown_;  // the video memory as last painted
    std::array<wchar_t, 256> glyphs_{};  // each PC character as Unicode
    std::array<bool, 256> narrow_{};     // and whether it is one column wide here
    int shown_rows_ = 0;
};

}  // namespace

std::unique_ptr<HostTerminal> OpenCursesTerminal()
{
    const char* headless = std::getenv("VORNEX_HEADLESS");
    if (headless != nullptr && *headless != '\0' && std::strcmp(headless, "0") != 0)
        return nullptr;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return nullptr;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return nullptr;
    (void)std::setlocale(LC_ALL, "");  // the C locale stays where the environment names none
    TakeStopKey();
    TakeResizeSignal();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr)
        return nullptr;
    return std::make_unique<CursesTerminal>(screen);
}

}  // namespace host

namespace host {

std::unique_ptr<HostTerminal> OpenSysopTerminal()
{
    const char* headless = std::getenv("VORNEX_HEADLESS");
    if (headless != nullptr && *headless != '\0' && std::strcmp(headless, "0") != 0)
        return nullptr;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The terminal behind /dev/tty is the controlling terminal, which fstat of /dev/tty
    // does not name.
    const std::optional<dev_t> tty = ControllingTerminal();
    struct stat in {}, out {};
    const bool in_same = !tty || (fstat(STDIN_FILENO, &in) == 0 && S_ISCHR(in.st_mode) && in.st_rdev == *tty);
    const bool out_same = !tty || (fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) && out.st_rdev == *tty);
    const char* term = std::getenv("TERM");
    if (in_same || out_same || term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "r+");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    (void)std::setlocale(LC_ALL, "");  // the C locale stays where the environment names none
    TakeStopKey();
    TakeResizeSignal();
    SCREEN* screen = newterm(nullptr, file, file);
    if (screen == nullptr) {
        (void)std::fclose(file);
        return nullptr;
    }
    return std::make_unique<CursesTerminal>(screen, file);
}

}  // namespace host
