// Writes a sample RemoteAccess 2.00 BBS with fictitious users, through the editor's own
// record code: DIR/RA/CONFIG.RA, USERS.BBS, USERSIDX.BBS, USERSXI.BBS, USERON.BBS, and a
// control file DIR/VORNEX.CTL.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "pc/machine.h"
#include "host/host.h"
#include "host/linux_drive.h"
#include "host/signals.h"
#include "text/text.h"
#include "users/userbase.h"

namespace {

// SampleUser indexes these four tables with the literal moduli 16, 14 and 12, so a table that
// changes length needs its modulus changed too.
constexpr const char* kFirstNames[] = {"John", "Mary", "Peter", "Linda", "Karl", "Anna", "Boris", "Clara",
                                       "Dirk", "Elsa", "Frank", "Greta", "Hugo", "Ines", "Jack", "Katja"};
constexpr const char* kLastNames[] = {"Smith", "Jones", "Bakker", "Olsen", "Moreau", "Novak", "Keller",
                                      "Lindqvist", "Brown", "Rossi", "Weber", "Tanaka", "Silva", "Horvat"};
constexpr const char* kHandles[] = {"Nightowl", "Zapper", "ModemMan", "Lurker", "SysGuru", "Byte",
                                    "Echo", "Pixel", "Ratchet", "Static", "Vortex", "Wizard"};
constexpr const char* kPlaces[] = {"Springfield, IL", "Rotterdam", "Oslo", "Lyon", "Brno", "Graz",
                                   "Malmo", "Leeds", "Turin", "Kassel", "Osaka", "Porto"};

// Prints the complaint, if there is one, and then the help to stderr. The 2 it returns becomes the
// exit code of a refusal; --help ignores it and exits with 0.
int Usage(const char* message)
{
    if (message != nullptr)
        (void)std::fprintf(stderr, "make-sample-bbs: %s\n", message);
    (void)std::fprintf(stderr,
                 "Usage: make-sample-bbs DIR [--users N] [--drive LETTER] [--ra 2.00|2.50|2.62] [--force]\n"
                 "Writes a sample RemoteAccess BBS into DIR (made with its parents when missing):\n"
                 "RA/CONFIG.RA and the user files with N fictitious users (default 40), the control\n"
                 "file VORNEX.CTL for a local session, and REMOTE.CTL with node1/door.sys for a\n"
                 "remote caller on COM1. A DIR whose RA/ holds a user base already is refused\n"
                 "unless --force: it may be a real BBS. --ra writes a base of that RemoteAccess version\n"
                 "(default 2.00): its version word, and on 2.50 and 2.62 SavePasswords set with some\n"
                 "users' passwords in plain text; on 2.62 the century of every date.\n"
                 "CONFIG.RA names its folders as LETTER:\\RA\\ (default C), so run vornex with\n"
                 "VORNEX_DRIVE_<LETTER>=DIR and RA=<LETTER>:\\RA.\n");
    return 2;
}

bool MakeDir(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The library reports through error_code, but main prints strerror(errno), so the code is
    // carried over. A folder that exists already is no error.
    if (error)
        errno = error.value();
    return !error;
}

// A file of a user base already in `ra`, in any letter case: a real BBS's folder.
std::string BaseFileIn(const std::string& ra)
{
    std::error_code error;
    // With an error_code, a folder that is missing or cannot be opened gives an empty loop instead
    // of an exception, so a new DIR counts as holding no base.
    for (const auto& entry : std::filesystem::directory_iterator(ra, error)) {
        const std::string name = text::UpperCase(entry.path().filename().string());
        if (name == "CONFIG.RA" || name == "USERS.BBS" || name == "USERSIDX.BBS" || name == "USERSXI.BBS")
            return entry.path().string();
    }
    return {};
}

// Replaces what the file held and makes no folders, so the parent must exist. A size of 0 leaves
// an empty file.
bool WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A stream that could not be opened stays failed through the write, so this test reports that
    // case too.
    return static_cast<bool>(out);
}

std::string TwoDigits(int n)
{
    char buffer[8];
    (void)std::snprintf(buffer, sizeof buffer, "%02d", n % 100);  // two digits always fit
    return buffer;
}

// The defaults serve a run that names only DIR. Later code relies on the checks in ParseArguments:
// Users is 0 to 32767, Drive is one upper-case letter, and RaVersion is one of three texts that
// are compared literally.
struct Arguments {
    std::string Dir;
    long Users = 40;
    char Drive = 'C';
    bool Force = false;
    std::string RaVersion = "2.00";
};

// The command line into `a`; -1 to go on, else the exit code (help shown, or a refusal).
int ParseArguments(int argc, char** argv, Arguments& a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
            return 0;
        }
        // An option that comes last, without its value, fails the i + 1 < argc test and falls
        // through to the unknown-argument refusal.
        if (arg == "--users" && i + 1 < argc) {
            char* end = nullptr;
            a.Users = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the start when it finds no number, and at the first character
            // it cannot use otherwise, so both "" and "12x" are refused. A number too large for
            // long comes back clamped and fails the range test.
            if (end == argv[i] || *end != '\0' || a.Users < 0 || a.Users > 32767)
                return Usage("--users takes a whole number from 0 to 32767");
        } else if (arg == "--drive" && i + 1 < argc) {
            const std::string letter = argv[++i];
            if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
                return Usage("--drive takes one letter");
            a.Drive = text::UpperLetter(letter[0]);
        } else if (arg == "--ra" && i + 1 < argc) {
            a.RaVersion = argv[++i];
            if (a.RaVersion != "2.00" && a.RaVersion != "2.50" && a.RaVersion != "2.62")
                return Usage("--ra takes 2.00, 2.50 or 2.62");
        } else if (arg == "--force") {
            a.Force = true;
        } else if (!arg.empty() && arg[0] != '-' && a.Dir.empty()) {
            // Only the first plain word is the folder; a second one finds Dir set and is refused
            // as unknown.
            a.Dir = arg;
        } else {
            return Usage(("unknown argument: " + arg).c_str());
        }
    }
    if (a.Dir.empty())
        return Usage("name the folder to write the sample BBS into");
    return -1;
}

users::SystemConfig SampleConfig(const Arguments& a)
{
    using namespace users;
    // For drive C this is C:\RA\, the folder that main fills as DIR/RA and that PrintRunLine names
    // in its RA variable.
    const std::string dos_dir = std::string(1, a.Drive) + ":\\RA\\";
    // Value-initialised because main writes the whole struct to CONFIG.RA byte for byte, including
    // the fields not set here.
    SystemConfig config{};
    config.UserFilesPath = dos_dir;
    config.SetSystemPath(dos_dir);
    config.NewUserSecurity = 10;
    config.NewUserCredit = 100;
    config.NewUserFlags = {0x01, 0x00, 0x80, 0x00};
    config.NewUserLanguage = 1;
    config.NewUserDateFormat = 1;
    config.NewUserUploads = 0;
    config.NewUserUploadK = 0;
    // The version word, and on 2.50 and 2.62 the plain-text passwords kept.
    config.VersionId = static_cast<std::uint16_t>(a.RaVersion == "2.00" ? 0x0200 : a.RaVersion == "2.50" ? 0x0250 : 0x0262);
    config.SavePasswords = a.RaVersion == "2.00" ? 0 : 1;
    return config;
}

// Sample user n, a fictitious one whose fields differ from its neighbours'.
users::UserRecord SampleUser(long n, const users::SystemConfig& config, const std::string& ra_version)
{
    using namespace users;
    const auto i = static_cast<std::size_t>(n);
    UserRecord u = NewUser(static_cast<std::int32_t>(n), config);
    // User 16 is a John again, with last name (1 + 16) % 14 = 3, Olsen. Each round of 16 moves a
    // first name on by 17 last names, which is 3 modulo 14; as 3 and 14 share no factor, 14 rounds
    // pass before a pair repeats.
    std::string name = std::string(kFirstNames[i % 16]) + " " + kLastNames[(i / 16 + i) % 14];
    if (n >= 16L * 14)  // each first name has met each last name once
        name += " " + std::to_string(n);
    u.Name = name;
    // The round number keeps handles apart: user 1 is Zapper, user 13 is Zapper1.
    u.Handle = std::string(kHandles[i % 12]) + (n >= 12 ? std::to_string(n / 12) : "");
    // 7 and 12 share no factor, so twelve users in a row get twelve different places.
    u.Location = kPlaces[(i * 7) % 12];
    u.Organisation = n % 3 == 0 ? "Sample Works Ltd" : "";
    u.Address1 = std::to_string(10 + n) + " Harbour Street";
    u.VoicePhone = "555-" + std::to_string(1000 + n);
    u.DataPhone = "555-" + std::to_string(2000 + n);
    u.Comment = n % 5 == 0 ? "Fictitious sample user" : "";
    // The password is SECRET and the user's number, so user 5 has SECRET5; this field takes only
    // its CRC.
    u.PasswordCrc = UserNameCrc("SECRET" + std::to_string(n));
    // User 0 gets 255. The others cycle from 10 to 100: user 9 has 100 and user 10 is back at 10.
    u.Security = static_cast<std::uint16_t>(n == 0 ? 255 : 10 + (n % 10) * 10);
    u.NumberOfCalls = static_cast<std::int32_t>(n * 3 + 1);
    u.MessagesPosted = static_cast<std::uint16_t>(n % 50);
    u.LastTime = TwoDigits(static_cast<int>(n % 24)) + ":" + TwoDigits(static_cast<int>(n * 7 % 60));
    // Dates as the record keeps them: MM-DD-YY.
    u.LastDate = TwoDigits(static_cast<int>(n % 12 + 1)) + "-" + TwoDigits(static_cast<int>(n % 28 + 1)) + "-96";
    u.FirstDate = "01-01-95";
    // User 3 is born on 06-04-73; the fixed 7 keeps every birth year in the seventies.
    u.BirthDate = "06-" + TwoDigits(static_cast<int>(n % 28 + 1)) + "-7" + std::to_string(n % 10);
    u.Sex = static_cast<std::uint8_t>(n % 3);
    // Users 4, 13, 22 and so on carry the deleted mark, so a base of five or more users has such a
    // record too.
    u.Attribute = static_cast<std::uint8_t>(attr1::Ansi | attr1::ClearScreen | (n % 9 == 4 ? attr1::Deleted : 0));
    u.Attribute2 = attr2::HotKeys;
    // The SYSOPFIRST and SYSOPLAST lines of both control files spell this same name, so change
    // them together.
    if (n == 0)
        u.Name = "Zovik Quane";  // the sysop
    // Users 1, 5, 9 and so on. The text must stay the one that went into PasswordCrc above, or the
    // two fields would disagree.
    if (ra_version != "2.00" && n % 4 == 1)
        u.PlainPassword = "SECRET" + std::to_string(n);  // as the BBS keeps it, in capitals
    if (ra_version == "2.62") {
        // The century of each date, a string[2] after the plain-text password.
        const std::pair<std::string_view, std::array<std::uint8_t, 3>*> dates[] = {
            {u.LastDate.View(), &u.LastDateCentury},
            {u.FirstDate.View(), &u.FirstDateCentury},
            {u.BirthDate.View(), &u.BirthDateCentury},
            {u.SubscriptionDate.View(), &u.SubscriptionDateCentury}};
        // The pointers lead into u, so the loop fills the record itself. The 2 is the string's
        // length byte, and 19 suits every date set above, which run from 1970 to 1996. A date of
        // 00-00-00 keeps the century it came with.
        for (const auto& [date, century] : dates)
            if (date != "00-00-00")
                *century = {2, '1', '9'};
    }
    return u;
}

// The control files of the sample, and the drop file a remote caller's BBS would write.
bool WriteControlFiles(const Arguments& a)
{
    const std::string& dir = a.Dir;
    const char drive = a.Drive;
    const std::string ctl =
        "; Control file of the sample BBS\r\n"
        "SYSOPFIRST Zovik\r\n"
        "SYSOPLAST Quane\r\n"
        "BBSNAME The Sample Board\r\n"
        "BBSTYPE LOCAL\r\n"
        "USA\r\n"
        "; a validation preset of vornex users validate\r\n"
        "PRESET VALIDATED Security=50 FlagsA=X------- Comment=\"validated by the sysop\"\r\n";
    bool ok = WriteFile(dir + "/VORNEX.CTL", ctl.data(), ctl.size());
    // A remote caller on node 1: the drop file a BBS would write for user 3 on COM1, and a
    // control file that reads it.
    const std::string remote_ctl =
        "; Control file of the sample BBS for a remote caller on node 1 (DOOR.SYS)\r\n"
        "SYSOPFIRST Zovik\r\n"
        "SYSOPLAST Quane\r\n"
        "BBSNAME The Sample Board\r\n"
        "BBSTYPE DOORSYS\r\n"
        "BBSPATH " + std::string(1, drive) + ":\\NODE1\\\r\n"
        "USA\r\n";
    // Name, place and both phone numbers are what SampleUser makes for n = 3; a change to its
    // formulas or tables must be repeated here.
    const std::string door_sys =
        "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nLinda Olsen\r\nKassel\r\n555-1003\r\n555-2003\r\n"
        "SECRET\r\n255\r\n10\r\n01-01-96\r\n3600\r\n60\r\nGR\r\n24\r\nY\r\n\r\n\r\n\r\n\r\n";
    // Stops at the first file that fails. The node1 folder must exist by now; main makes it before
    // any file is written.
    return ok && WriteFile(dir + "/REMOTE.CTL", remote_ctl.data(), remote_ctl.size()) &&
         WriteFile(dir + "/node1/door.sys", door_sys.data(), door_sys.size());
}

// The line that runs the door on the sample, as the sysop pastes it.
void PrintRunLine(const Arguments& a, const char* argv0)
{
    const std::string& dir = a.Dir;
    const char drive = a.Drive;
    // A command that works when pasted from any folder: absolute paths, the sample's own
    // control file, and the vornex built beside this program when there is one.
    char resolved[4096];
    // realpath resolves only a path that exists, which holds here because main has made the
    // folder. If it fails all the same, the path is printed as it was typed.
    const std::string absolute = realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : dir;
    std::string program = "vornex";
    const std::string self = host::HostExecutablePath(argv0);
    // With no slash in the path, or no vornex in that folder, the bare name stays and the shell
    // looks it up in PATH.
    if (const std::size_t slash = self.rfind('/'); slash != std::string::npos) {
        struct stat st {};
        const std::string beside = self.substr(0, slash + 1) + "vornex";
        if (stat(beside.c_str(), &st) == 0)
            program = beside;
    }
    // The single quotes make the shell take blanks in a path and the backslash of C:\RA literally.
    std::printf("Run: cd '%s' && VORNEX_DRIVE_%c='%s' RA='%c:\\RA' VORNEX_CTL='%s/VORNEX.CTL' '%s'\n", absolute.c_str(), drive,
                absolute.c_str(), drive, absolute.c_str(), program.c_str());
}

}  // namespace

// The order matters: the check for an existing base comes before anything is written, folders come
// before files, the empty user files before the users saved into them, and USERON.BBS after the
// loop that yields its name. A run that fails once CONFIG.RA exists leaves it there, so the next
// run needs --force. Exit codes are 0 for success or help, 1 for a failure or an existing base,
// and 2 for bad arguments.
int main(int argc, char** argv)
{
    Arguments a;
    if (const int code = ParseArguments(argc, argv, a); code >= 0)
        return code;
    const std::string& dir = a.Dir;
    const std::string ra = dir + "/RA";
    if (const std::string found = BaseFileIn(ra); !found.empty() && !a.Force) {
        (void)std::fprintf(stderr, "make-sample-bbs: %s holds a user base already (%s); it is left alone (--force writes the sample over it)\n",
                           ra.c_str(), found.c_str());
        return 1;
    }
    if (!MakeDir(dir) || !MakeDir(ra) || !MakeDir(dir + "/node1")) {
        (void)std::fprintf(stderr, "make-sample-bbs: cannot create %s: %s\n", ra.c_str(), std::strerror(errno));
        return 1;
    }
    using namespace users;
    const SystemConfig config = SampleConfig(a);
    bool ok = WriteFile(ra + "/CONFIG.RA", &config, sizeof config);
    // Emptied before the users are saved, so that under --force no record of a longer earlier base
    // stays behind the sample's in these files.
    for (const char* name : {"/USERS.BBS", "/USERSIDX.BBS", "/USERSXI.BBS"})
        ok = ok && WriteFile(ra + name, "", 0);
    if (!ok) {
        (void)std::fprintf(stderr, "make-sample-bbs: cannot write the files in %s\n", ra.c_str());
        return 1;
    }

    // Locals are destroyed in reverse order, so the drive and the machine outlive the scopes and
    // the base built on them. Keep the declarations in this order.
    host::LinuxDrive files_of_host;
    host::HostMachine pc;
    const dos::DriveScope files(pc.Dos(), files_of_host);
    pc::MachineScope scope(pc);
    pc.Proc().FileMode = 66;
    const UserBase base(pc, {ra + "/USERS.BBS", ra + "/USERSIDX.BBS", ra + "/USERSXI.BBS", ra + "/"});
    std::string on_line_name;
    // A dos::Halt from the loop ends the run with its message and exit code 1; nothing already
    // written is removed.
    try {
        for (long n = 0; n < a.Users; ++n) {
            const UserRecord u = SampleUser(n, config, a.RaVersion);
            // With fewer than three users this is never reached, and the name on node 1 stays
            // empty.
            if (n == 2)
                on_line_name = std::string(u.Name.View());
            base.Save(static_cast<std::uint32_t>(n), u, {});
        }
    } catch (const dos::Halt& halt) {
        (void)std::fprintf(stderr, "make-sample-bbs: %s\n", halt.Message.c_str());
        return 1;
    }

    // Two nodes: user 2 is on line on node 1, node 2 is free.
    UserOnRecord nodes[2]{};
    // Index 0 is node 1. Node 2's record is written just as it was value-initialised.
    nodes[0].Name = on_line_name;
    ok = WriteFile(ra + "/USERON.BBS", nodes, sizeof nodes) && WriteControlFiles(a);
    if (!ok) {
        (void)std::fprintf(stderr, "make-sample-bbs: cannot write the files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("Sample BBS with %ld users written to %s\n", a.Users, dir.c_str());
    PrintRunLine(a, argv[0]);
    return 0;
}
