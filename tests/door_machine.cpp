/*
 * Plays both ends of the phone line for tests of the door layer. A script of bytes, checks and a
 * carrier drop is queued against the test clock and handed over as the door polls the port, while
 * the bytes the door sends pile up in `sent`. The fixture feeds the new part of these to a
 * libvterm terminal and compares it with the emulated video memory. Answers must be queued before
 * a call to door code that waits for them.
 */
#include "door_machine.h"

#include <vterm.h>

#include "dos/cp437.h"

#include "door/output.h"
#include "screen/console.h"
#include "setup/door_records.h"

namespace vtest {

bool ScriptedPort::Open(std::uint16_t port, std::uint16_t, std::uint16_t)
{
    open = true;
    opened_port = port;
    return true;
}

// Each call counts from the later of the script's end and the current time, so the queue stays in
// time order. With the clock at 0, Type("x", 50) and then Type("y", 10) arrive at 50 and 60; the
// bytes of one call all fall due together.
void ScriptedPort::Type(std::string_view bytes, std::uint64_t delay_ms)
{
    std::uint64_t at = std::max(LastEventMs(), clock_.MonotonicMs()) + delay_ms;
    for (char c : bytes)
        incoming_.push_back({at, static_cast<std::uint8_t>(c), {}});
    script_end_ms_ = std::max(script_end_ms_, at);
}

void ScriptedPort::Then(std::function<void()> check, std::uint64_t delay_ms)
{
    const std::uint64_t at = std::max(LastEventMs(), clock_.MonotonicMs()) + delay_ms;
    incoming_.push_back({at, 0, std::move(check)});
    script_end_ms_ = std::max(script_end_ms_, at);
}

void ScriptedPort::RunDueChecks()
{
    while (!incoming_.empty() && incoming_.front().check && incoming_.front().at_ms <= clock_.MonotonicMs()) {
        // The entry leaves the queue before the call, because the check may script more input
        // itself and must not find itself still at the front.
        const std::function<void()> check = std::move(incoming_.front().check);
        incoming_.pop_front();
        check();
    }
}

void ScriptedPort::DropCarrierAfter(std::uint64_t delay_ms)
{
    carrier_drop_ms_ = std::max(LastEventMs(), clock_.MonotonicMs()) + delay_ms;
    script_end_ms_ = std::max(script_end_ms_, carrier_drop_ms_);
}

std::uint64_t ScriptedPort::LastEventMs() const { return script_end_ms_; }

bool ScriptedPort::ByteAvailable()
{
    RunDueChecks();
    const std::uint64_t now = clock_.MonotonicMs();
    // Ends a door loop that polls for input the script will not supply. With the last event at 100
    // and the default limit of 120000, the first poll after 120100 throws.
    if (incoming_.empty() && now > script_end_ms_ + give_up_after_ms)
        throw ScriptEnded{};
    return !incoming_.empty() && incoming_.front().at_ms <= now;
}

std::uint8_t ScriptedPort::ReceiveByte()
{
    // Nothing due reads as 0, the same value as a typed NUL, so only ByteAvailable tells the two
    // apart.
    if (incoming_.empty() || incoming_.front().at_ms > clock_.MonotonicMs())
        return 0;
    const std::uint8_t b = incoming_.front().byte;
    incoming_.pop_front();
    return b;
}

bool ScriptedPort::CarrierPresent() { return clock_.MonotonicMs() < carrier_drop_ms_; }

struct CallerScreen::Impl {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool pc_terminal = true;
    int columns = 80;
};

CallerScreen::CallerScreen(int rows, int columns, bool pc_terminal) : impl_(std::make_unique<Impl>())
{
    impl_->pc_terminal = pc_terminal;
    impl_->columns = columns;
    impl_->vt = vterm_new(rows, columns);
    vterm_set_utf8(impl_->vt, 1);
    VTermState* state = vterm_obtain_state(impl_->vt);
    vterm_state_set_bold_highbright(state, 1);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_reset(impl_->screen, 1);
}

CallerScreen::~CallerScreen() { vterm_free(impl_->vt); }

void CallerScreen::Feed(std::string_view bytes)
{
    if (!impl_->pc_terminal) {
        vterm_input_write(impl_->vt, bytes.data(), bytes.size());
        return;
    }
    // The caller's terminal shows the PC character set; libvterm is given it as UTF-8.
    std::string translated;
    // Apart from form feed, ASCII passes unchanged, escape sequences included. Bytes from 0x80
    // become two or three UTF-8 bytes, which is enough as the whole code page lies below U+10000:
    // 0xC9 is U+2554 and goes out as E2 95 94.
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (c == '\f') {
            translated += "\x1B[2J\x1B[H";
        } else if (b < 0x80) {
            translated += c;
        } else {
            const char32_t u = dos::Cp437ToUnicode(b);
            if (u < 0x800) {
                translated += static_cast<char>(0xC0 | (u >> 6));
                translated += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                translated += static_cast<char>(0xE0 | (u >> 12));
                translated += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                translated += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
    }
    vterm_input_write(impl_->vt, translated.data(), translated.size());
}

namespace {
// ANSI colour index to PC colour number.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bold raises indexes 0 to 7 by 8; the test on `index` keeps one that libvterm has already
// brightened from being raised twice. Bold ANSI red, 1, becomes 9 and maps to 4 + 8 = 12. RGB
// colours and indexes from 16 up give the fallback.
int PcColour(const VTermColor& colour, bool bold, int fallback)
{
    if (!VTERM_COLOR_IS_INDEXED(&colour))
        return fallback;
    int index = colour.indexed.idx;
    if (bold && index < 8)
        index += 8;
    if (index >= 16)
        return fallback;
    return kAnsiToPc[index & 7] + (index >= 8 ? 8 : 0);
}
}  // namespace

CallerCell CallerScreen::At(int column, int row) const
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &cell);
    CallerCell result;
    result.Char = cell.chars[0] == 0 ? ' ' : cell.chars[0];
    result.Foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? (cell.attrs.bold ? 15 : 7) : PcColour(cell.fg, cell.attrs.bold, 7);
    result.Background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : PcColour(cell.bg, false, 0) & 7;
    return result;
}

std::string CallerScreen::Row(int row) const
{
    std::string text;
    for (int c = 1; c <= impl_->columns; ++c) {
        const int pc = dos::UnicodeToCp437(At(c, row).Char);
        text += pc >= 0 ? static_cast<char>(pc) : '?';
    }
    return text;
}

int CallerScreen::CursorColumn() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.col + 1;
}

int CallerScreen::CursorRow() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.row + 1;
}

// Both driver slots hold the same port, so the script and the recording work whichever one the
// door picks. `port` can take the clock here because the PcFixture base is built before the
// members.
DoorFixture::DoorFixture() : port(Clock())
{
    setup::Caller().Local = false;
    setup::Caller().GraphicsLevel = 3;
    setup::Caller().AnsiGraphics = true;
    setup::Caller().TimeLeft = 60;
    setup::Caller().ComPort = 1;
    comm::PortDriver().InternalDriver = &port;
    comm::PortDriver().FossilDriver = &port;
    comm::OpenPort(1);
    door::Output().ScreenRows = 25;
    screen::SetWindow(1, 1, 80, 24);
}

// `fed_` marks how much of `sent` the terminal has seen. Whoever clears `sent` must set it back to
// 0, or substr throws once the offset lies past the end.
void DoorFixture::SyncCaller()
{
    caller.Feed(std::string_view(port.sent).substr(fed_));
    fed_ = port.sent.size();
}

std::vector<std::string> DoorFixture::ScreenDifferences()
{
    SyncCaller();
    std::vector<std::string> differences;
    const pc::Vga& video = pc.Video();
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const CallerCell remote = caller.At(column, row);
            const std::uint8_t ch = video.CharAt(column - 1, row - 1);
            const char32_t glyph = dos::Cp437ToUnicode(ch);
            const std::uint8_t attr = video.AttrAt(column - 1, row - 1);
            // The low four bits are the foreground and bits 4 to 6 the background, so 0x1E is 14
            // on 1; the top bit takes no part in the comparison.
            const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            // A blank shows no foreground: only its background must agree.
            const bool blank = ch == ' ' && remote.Char == ' ';
            if (remote.Char != glyph || remote.Background != bg || (!blank && remote.Foreground != fg)) {
                differences.push_back("(" + std::to_string(column) + "," + std::to_string(row) + ") local '" +
                                      std::string(1, static_cast<char>(ch)) + "' " + std::to_string(fg) + "/" +
                                      std::to_string(bg) + ", caller '" +
                                      std::string(1, static_cast<char>(remote.Char)) + "' " +
                                      std::to_string(remote.Foreground) + "/" + std::to_string(remote.Background));
                if (differences.size() >= 10)
                    return differences;
            }
        }
    }
    return differences;
}

}  // namespace vtest
