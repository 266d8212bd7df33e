#include <array>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

#include "users/userbase.h"
#include "dos/dosfile.h"
#include "fixture.h"

namespace {

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes on any platform.
std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A user base of `count` records of random content in all three files.
struct UserBaseTest : ::testing::Test, vtest::PcFixture {
    void MakeBase(int count)
    {
        users = RandomBytes(1016u * count, 1);
        index = RandomBytes(8u * count, 2);
        ext = RandomBytes(200u * count, 3);
        dir.Write("RA/USERS.BBS", users);
        dir.Write("RA/USERSIDX.BBS", index);
        dir.Write("RA/USERSXI.BBS", ext);
        pc.Proc().SetEnv("VORNEX_DRIVE_C", dir.Str());
        pc.Proc().FileMode = 66;
    }
    std::string users, index, ext;
    // The base as a BBS names it, in DOS paths on drive C (the files' letter case differs).
    users::UserBase base{pc, {"C:\\RA\\USERS.BBS", "C:\\RA\\usersidx.bbs", "C:\\RA\\usersxi.bbs", "C:\\RA\\"}};
};

TEST(UserNameCrc, KnownValues)
{
    // The register starts with all bits set and is not complemented at the end, so an empty text
    // leaves it as it was.
    EXPECT_EQ(users::UserNameCrc(""), 0xFFFFFFFFu);
    EXPECT_EQ(users::UserNameCrc("abc"), 0x5C7CFCB7u);
    EXPECT_EQ(users::UserNameCrc("ABC"), 0x5C7CFCB7u);
    // The standard check value of CRC-32 ("123456789" gives CBF43926), uncomplemented.
    EXPECT_EQ(users::UserNameCrc("123456789"), ~0xCBF43926u);
    // Only a to z are folded: PC letters stay as they are.
    EXPECT_NE(users::UserNameCrc("\x82"), users::UserNameCrc("\x90"));
}

TEST(UserRecord, FieldsSitAtTheirOffsets)
{
    users::UserRecord u{};
    // The record is copied to and from the file as it lies in memory, so its layout is the file
    // format. The checks go by raw offset, because reading back through the members would not
    // notice a shifted field.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&u);
    u.Name = "Name";
    u.Handle = "Hd";
    u.PasswordCrc = 0x11223344u;
    u.Attribute = 0xA5;
    u.Flags = {1, 2, 3, 4};
    u.Credit = -2;
    u.Security = 0x1234;
    u.TimeUsedToday = -3;
    u.Group = 0xBEEF;
    u.DateFormat = 4;
    u.ExtRecordNumber = 0x01020304;
    u.LastMessageGroup = 0x5566;
    u.DefaultProtocol = 'Z';
    // Texts are stored with a length byte first: 4 at offset 0, then "Name" from offset 1.
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(std::memcmp(bytes + 1, "Name", 4), 0);
    EXPECT_EQ(bytes[266], 2);
    // Numbers lie low byte first: 0x11223344 is 44 33 22 11 at 383 to 386. The offset is not a
    // multiple of 4, so the layout must have no alignment padding.
    EXPECT_EQ(bytes[383], 0x44);
    EXPECT_EQ(bytes[386], 0x11);
    EXPECT_EQ(bytes[434], 0xA5);
    EXPECT_EQ(bytes[436], 1);
    EXPECT_EQ(bytes[439], 4);
    // -2 in 32 bits is FE FF FF FF, at 440 to 443.
    EXPECT_EQ(bytes[440], 0xFE);
    EXPECT_EQ(bytes[443], 0xFF);
    EXPECT_EQ(bytes[450], 0x34);
    EXPECT_EQ(bytes[451], 0x12);
    EXPECT_EQ(bytes[480], 0xFD);
    EXPECT_EQ(bytes[485], 0xEF);
    EXPECT_EQ(bytes[486], 0xBE);
    EXPECT_EQ(bytes[916], 4);
    EXPECT_EQ(bytes[957], 'Z');
    EXPECT_EQ(bytes[962], 0x04);
    EXPECT_EQ(bytes[965], 0x01);
    EXPECT_EQ(bytes[966], 0x66);
}

TEST(UserRecord, ATextLongerThanItsFieldIsCutAndWritesNothingBeyond)
{
    users::UserRecord u{};
    // A known filler in each byte makes a write outside the field visible.
    std::memset(static_cast<void*>(&u), 0x5A, sizeof u);
    u.Location = std::string(40, 'L');  // string[25]
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&u);
    // Location has its length at 36 and its text at 37 to 61, so the 40 letters are cut to 25 and
    // byte 62 belongs to the next field.
    EXPECT_EQ(bytes[36], 25);
    EXPECT_EQ(u.Location.View(), std::string(25, 'L'));
    EXPECT_EQ(bytes[62], 0x5A);  // the next field is untouched
    u.Location = "ab";
    // "ab" takes bytes 37 and 38; byte 39 still holds an L of the longer text.
    EXPECT_EQ(bytes[36 + 3], 'L');  // bytes after the text stay as they were
    // A damaged length byte is read as the capacity, never past the field.
    u.Name.Length = 200;
    // Name has room for 35 characters: its length byte and text fill offsets 0 to 35, right up to
    // Location.
    EXPECT_EQ(u.Name.View().size(), 35u);
}

TEST_F(UserBaseTest, CountIgnoresATrailingPartialRecord)
{
    MakeBase(3);
    // 3 * 1016 + 500 = 3548 bytes, which is three whole records and a rest that does not count.
    dir.Write("RA/USERS.BBS", users + std::string(500, 'p'));
    EXPECT_EQ(base.Count(), 3);
}

TEST_F(UserBaseTest, ARecordReadAndSavedComesBackByteForByte)
{
    MakeBase(4);
    users::UserRecord user = base.Read(2);
    base.Save(2, user, {});
    const std::string after = dir.Read("RA/USERS.BBS");
    // Length bytes beyond a field's capacity are among the random data. Correcting them on the way
    // through would show up here.
    EXPECT_EQ(after, users);
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS"), ext);  // an existing extension record is kept
    const std::string idx = dir.Read("RA/USERSIDX.BBS");
    ASSERT_EQ(idx.size(), index.size());
    // Entry 2, bytes 16 to 23, is left out: the random index never matched the names, so the save
    // replaces it with real checksums. The entries around it must stay.
    EXPECT_EQ(idx.substr(0, 16), index.substr(0, 16));
    EXPECT_EQ(idx.substr(24), index.substr(24));
}

TEST_F(UserBaseTest, SavingAnExistingUserRewritesOnlyItsRecordsAndTheIndexMatches)
{
    MakeBase(5);
    users::UserRecord user = base.Read(3);
    user.Name = "New Name";
    user.Handle = "nh";
    base.Save(3, user, {});

    std::string expected_users = users;
    // Just the length byte and the eight letters change; what remains of the old, random name
    // behind them is expected to stay.
    expected_users[3 * 1016] = 8;
    std::memcpy(&expected_users[3 * 1016 + 1], "New Name", 8);
    expected_users[3 * 1016 + 266] = 2;
    std::memcpy(&expected_users[3 * 1016 + 267], "nh", 2);
    EXPECT_EQ(dir.Read("RA/USERS.BBS"), expected_users);

    std::string expected_index = index;
    // Given in capitals here although the record holds mixed case: the checksum folds a to z, so
    // both spellings give the same value.
    const std::uint32_t name_crc = users::UserNameCrc("NEW NAME"), handle_crc = users::UserNameCrc("NH");
    for (int i = 0; i < 4; ++i) {
        // The index stores each checksum low byte first, the name's in bytes 0 to 3 of the entry
        // and the handle's in 4 to 7.
        expected_index[3 * 8 + i] = static_cast<char>(name_crc >> (8 * i));
        expected_index[3 * 8 + 4 + i] = static_cast<char>(handle_crc >> (8 * i));
    }
    EXPECT_EQ(dir.Read("RA/USERSIDX.BBS"), expected_index);
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS"), ext);
}

TEST_F(UserBaseTest, ANewUserIsAppendedToAllThreeFiles)
{
    users::SystemConfig config{};
    MakeBase(2);
    config.NewUserSecurity = 20;
    // The largest 16-bit value. Taken as signed it would be -1, and the new user would start with
    // that in the 32-bit credit field.
    config.NewUserCredit = 65535;
    config.NewUserFlags = {0x81, 0, 0, 0x02};
    config.NewUserLanguage = 3;
    config.NewUserDateFormat = 2;
    config.NewUserUploads = 200;
    config.NewUserUploadK = 40000;
    users::UserRecord user = users::NewUser(2, config);
    user.Name = "Ann";
    // Number 2 equals the count of the base, so this save adds a record where a lower number would
    // replace one.
    base.Save(2, user, {});

    const std::string after = dir.Read("RA/USERS.BBS");
    ASSERT_EQ(after.size(), 3u * 1016);
    EXPECT_EQ(after.substr(0, 2 * 1016), users);
    const users::UserRecord u = base.Read(2);
    EXPECT_EQ(u.Name.View(), "Ann");
    // The checksum of an empty text, so the new user starts with an empty password.
    EXPECT_EQ(u.PasswordCrc.Get(), 0xFFFFFFFFu);
    EXPECT_EQ(u.ExtRecordNumber.Get(), 2);
    EXPECT_EQ(u.LastTime.View(), "00:00");
    EXPECT_EQ(u.BirthDate.View(), "00-00-00");
    EXPECT_EQ(u.Security.Get(), 20);
    EXPECT_EQ(u.Credit.Get(), 65535);  // widened, not sign-extended
    EXPECT_EQ(u.Flags[0], 0x81);
    EXPECT_EQ(u.Flags[3], 0x02);
    EXPECT_EQ(u.Uploads.Get(), 200);
    EXPECT_EQ(u.UploadK.Get(), 40000);
    EXPECT_EQ(u.ScreenLength.Get(), 24);
    EXPECT_EQ(u.ScreenWidth, 80);
    EXPECT_EQ(u.Language, 3);
    EXPECT_EQ(u.DateFormat, 2);
    EXPECT_EQ(u.LastMessageArea.Get(), 1);
    EXPECT_EQ(u.LastFileArea.Get(), 1);
    EXPECT_EQ(u.DefaultProtocol, ' ');
    const std::string record = after.substr(2 * 1016);
    // The ranges that hold no starting value must be zero, not leftovers from memory: 400 bytes
    // from 487 and the last 48 from 968.
    EXPECT_EQ(record.substr(487, 400), std::string(400, '\0'));
    EXPECT_EQ(record.substr(968, 48), std::string(48, '\0'));

    const std::string idx = dir.Read("RA/USERSIDX.BBS");
    ASSERT_EQ(idx.size(), 24u);
    const std::uint32_t crc = users::UserNameCrc("Ann");
    // Entry 2 starts at byte 2 * 8 = 16. This looks at the lowest byte of the name's checksum; the
    // handle's four bytes begin at 20.
    EXPECT_EQ(static_cast<std::uint8_t>(idx[16]), crc & 0xFF);
    EXPECT_EQ(idx.substr(20, 4), "\xFF\xFF\xFF\xFF");  // the empty handle
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS"), ext + std::string(200, '\0'));
}

TEST_F(UserBaseTest, ShortCompanionFilesAreFilledUpToTheRecord)
{
    MakeBase(3);
    // The index now ends after user 0 and the extension file is empty, so saving user 2 leaves a
    // gap at user 1 in the first and at users 0 and 1 in the second.
    dir.Write("RA/USERSIDX.BBS", index.substr(0, 8));
    dir.Write("RA/USERSXI.BBS", "");
    users::UserRecord user = base.Read(1);
    // Copied into strings of their own because `user` is overwritten by record 2 on the next line.
    const std::string gap_name(user.Name.View()), gap_handle(user.Handle.View());
    user = base.Read(2);
    base.Save(2, user, {});
    const std::string idx = dir.Read("RA/USERSIDX.BBS");
    ASSERT_EQ(idx.size(), 24u);
    // The gap's users stay findable through the index: their own checksums, not zeros.
    users::UserIndexRecord gap{};
    std::memcpy(&gap, idx.data() + 8, 8);
    EXPECT_EQ(gap.NameCrc.Get(), users::UserNameCrc(gap_name));
    EXPECT_EQ(gap.HandleCrc.Get(), users::UserNameCrc(gap_handle));
    // Three zero records: two for the gap and one for the saved user.
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS"), std::string(600, '\0'));
}

TEST_F(UserBaseTest, MissingFilesEndTheProgramWithTheDosError)
{
    MakeBase(1);
    std::filesystem::remove(dir.Path() / "RA/USERSXI.BBS");
    users::UserRecord user = base.Read(0);
    try {
        base.Save(0, user, {});
        FAIL() << "no halt";
    } catch (const dos::Halt& halt) {
        EXPECT_EQ(halt.ExitCode, 2);
        EXPECT_EQ(halt.Message, "Runtime error 2: file not found: C:\\RA\\usersxi.bbs (" + dir.Str() + "/RA/usersxi.bbs)");
    }
    // Every file of the save is open (and locked) before the first byte is written.
    EXPECT_EQ(dir.Read("RA/USERS.BBS"), users);
    try {
        (void)base.Read(1);  // beyond the end
        FAIL() << "no halt";
    } catch (const dos::Halt& halt) {
        EXPECT_EQ(halt.ExitCode, 100);
    }
}

TEST_F(UserBaseTest, OnLineMeansTheExactNameOnAnyNode)
{
    MakeBase(1);
    // Three nodes of 214 bytes, each beginning with the user's name behind a length byte. Node 1
    // stays all zero, that is free, so finding "Bob Rand" at 428 shows that the search goes on
    // past a free node.
    std::string nodes(3 * 214, '\0');
    nodes[0] = 5;
    std::memcpy(&nodes[1], "Alice", 5);
    nodes[2 * 214] = 8;
    std::memcpy(&nodes[2 * 214 + 1], "Bob Rand", 8);
    // The 7 extra bytes do not make a whole node record and must not upset the search.
    dir.Write("RA/USERON.BBS", nodes + "partial");
    EXPECT_TRUE(base.IsOnLine("Alice"));
    EXPECT_TRUE(base.IsOnLine("Bob Rand"));
    EXPECT_FALSE(base.IsOnLine("ALICE"));
    EXPECT_FALSE(base.IsOnLine("Alic"));
    // A free node holds an empty name; the edit screen, not this test, sets that aside.
    EXPECT_TRUE(base.IsOnLine(""));
    std::filesystem::remove(dir.Path() / "RA/USERON.BBS");
    // A missing file halts the program; it is not taken to mean that nobody is on line.
    EXPECT_THROW(base.IsOnLine("Alice"), dos::Halt);
}

// USERON.BBS is read in blocks until one comes back short: every node of a file of one
// block, of exactly one, or of several, with a torn tail, is asked.
TEST_F(UserBaseTest, OnLineReadsEveryNodeOfALargeFile)
{
    MakeBase(1);
    for (const auto& [nodes, tail] : {std::pair<std::size_t, std::string>{1, "torn"}, {63, "torn"}, {64, "torn"}, {64, ""}, {65, "torn"}, {128, ""}, {130, "torn"}}) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes, then \"" + tail + "\"");
        std::string file(nodes * 214, '\0');
        file[0] = 5;
        std::memcpy(&file[1], "First", 5);
        const std::string last = "Node " + std::to_string(nodes);
        file[(nodes - 1) * 214] = static_cast<char>(last.size());
        std::memcpy(&file[(nodes - 1) * 214 + 1], last.data(), last.size());
        dir.Write("RA/USERON.BBS", file + tail);
        const std::vector<std::string> names = base.OnLineNames();
        ASSERT_EQ(names.size(), nodes);
        EXPECT_EQ(names.back(), last);
        EXPECT_TRUE(base.IsOnLine(last));
        EXPECT_TRUE(base.IsOnLine(nodes == 1 ? last : "First"));
    }
}

// The on-line check is the open, the one read and the close of USERON.BBS, each checked:
// any one of them failing ends the run with its error, never a "not on line".
TEST_F(UserBaseTest, EveryFileOperationOfTheOnLineCheckCanFail)
{
    MakeBase(1);
    dir.Write("RA/USERON.BBS", std::string(3 * 214, '\0'));
    (void)base.IsOnLine("Alice");  // the path resolved
    pc.Faults() = {};
    EXPECT_FALSE(base.IsOnLine("Alice"));
    const std::uint64_t operations = pc.Faults().Operations;
    EXPECT_EQ(operations, 3u);
    for (std::uint64_t k = 1; k <= operations; ++k) {
        pc.Faults() = {};
        pc.Faults().FailAt = k;
        EXPECT_THROW((void)base.IsOnLine("Alice"), dos::Halt) << "operation " << k;
        EXPECT_TRUE(pc.Faults().Fired) << "operation " << k;
    }
    pc.Faults() = {};
}

}  // namespace

namespace {

// `users` must hold at least (n + 1) * 1016 bytes, since the copy is not checked. Working on file
// content already read shows what is on disk without going through UserBase::Read.
users::UserRecord RecordAt(const std::string& users, std::size_t n)
{
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), users.data() + n * 1016, 1016);
    return u;
}

// Replaces a record that must already exist and leaves the index alone, so it acts as another
// program writing between the sysop's read and save.
void WriteRecordAt(vtest::ScratchDir& dir, std::size_t n, const users::UserRecord& u)
{
    std::string users = dir.Read("RA/USERS.BBS");
    std::memcpy(users.data() + n * 1016, &u, 1016);
    dir.Write("RA/USERS.BBS", users);
}

}  // namespace

// SaveChanges reports conflicts as entries of this table. A gap or an overlap in it would mean
// bytes that belong to no field or to two.
TEST(UserFields, CoverEveryByteOfTheRecordOnce)
{
    // Whole bytes once; the attribute bytes (434, 435, and 968 of the later versions) bit
    // by bit, every bit once.
    std::array<int, 1016> owners{};
    std::array<int, 1016> bits{};
    for (const users::UserField& f : users::UserFields()) {
        if (f.Mask != 0) {
            EXPECT_EQ(f.Size, 1) << f.Name;
            // Tested before the mask is added: 0x01 followed by 0x03 on the same byte would fail
            // on the shared lowest bit.
            EXPECT_EQ(bits[f.Offset] & f.Mask, 0) << f.Name << " shares a bit";
            bits[f.Offset] |= f.Mask;
            continue;
        }
        for (std::uint16_t i = 0; i < f.Size; ++i)
            owners[f.Offset + i] += 1;
    }
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (bits[i] != 0) {
            // A byte described by bits needs all eight of them claimed and may not also belong to
            // a whole-byte field.
            EXPECT_EQ(bits[i], 0xFF) << "byte " << i;
            EXPECT_EQ(owners[i], 0) << "byte " << i;
        } else {
            EXPECT_EQ(owners[i], 1) << "byte " << i;
        }
    }
    // The loop above would accept these three as whole bytes too. The AND is 0xFF just when each
    // of them is fully described by bits.
    EXPECT_EQ(bits[434] & bits[435] & bits[968], 0xFF);
}

TEST_F(UserBaseTest, ASaveWithNothingChangedOnDiskWritesWhatTheEditScreenHolds)
{
    MakeBase(6);
    users::UserRecord user = base.Read(4);
    const users::UserRecord opened = user;
    user.Name = "Zelda Quinn";
    user.Security = 100;
    // Toggling guarantees a change whatever the random attribute holds; setting the bit might do
    // nothing.
    user.Attribute = static_cast<std::uint8_t>(user.Attribute ^ 0x08);
    // Kept because `user` takes the result of SaveChanges, and the plain save below needs the
    // record as it was edited.
    const users::UserRecord edited = user;
    user = base.SaveChanges(4, opened, user, {});
    const std::string merged_users = dir.Read("RA/USERS.BBS"), merged_index = dir.Read("RA/USERSIDX.BBS");
    // The same bytes as a plain save of the edited record.
    dir.Write("RA/USERS.BBS", users);
    // Both files go back to their starting content, so the two ways of saving begin from the same
    // state.
    dir.Write("RA/USERSIDX.BBS", index);
    user = edited;
    base.Save(4, user, {});
    EXPECT_EQ(merged_users, dir.Read("RA/USERS.BBS"));
    EXPECT_EQ(merged_index, dir.Read("RA/USERSIDX.BBS"));
}

TEST_F(UserBaseTest, ASaveKeepsWhatAnotherWriterChangedMeanwhile)
{
    MakeBase(6);
    users::UserRecord user = base.Read(5);
    // The common starting point of the merge. A field that differs from it in the edited record
    // was changed by the sysop, one that differs on disk by someone else.
    const users::UserRecord opened = user;
    // The sysop: a new name, flag 3 of set A on, Hidden toggled.
    user.Name = "Zelda Quinn";
    // Flag n is bit n - 1, so flag 3 is 0x04 and flag 6, toggled below, is 0x20.
    user.Flags[0] = static_cast<std::uint8_t>(user.Flags[0] ^ 0x04);
    user.Attribute2 = static_cast<std::uint8_t>(user.Attribute2 ^ users::attr2::Hidden);
    const users::UserRecord edited = user;
    // Meanwhile the BBS: one more call, flag 6 of set A toggled, Guest toggled, and the
    // security the sysop did not touch.
    users::UserRecord bbs = opened;
    bbs.NumberOfCalls = opened.NumberOfCalls.Get() + 1;
    bbs.Flags[0] = static_cast<std::uint8_t>(bbs.Flags[0] ^ 0x20);
    bbs.Attribute2 = static_cast<std::uint8_t>(bbs.Attribute2 ^ users::attr2::Guest);
    bbs.Security = 77;
    // Written after `opened` was read and before the save, so SaveChanges finds a record on disk
    // that differs from the one the sysop began with.
    WriteRecordAt(dir, 5, bbs);

    std::vector<const users::UserField*> conflicts;
    user = base.SaveChanges(5, opened, user, {}, &conflicts);
    // Both sides changed Flags[0] and Attribute2 but not the same bits, which is no conflict
    // because those bytes are merged bit by bit.
    EXPECT_TRUE(conflicts.empty());
    const users::UserRecord on_disk = RecordAt(dir.Read("RA/USERS.BBS"), 5);
    EXPECT_EQ(on_disk.Name.View(), "Zelda Quinn");
    EXPECT_EQ(on_disk.NumberOfCalls.Get(), opened.NumberOfCalls.Get() + 1);
    EXPECT_EQ(on_disk.Security.Get(), 77);
    // Both toggles survive: 0x04 ^ 0x20 = 0x24. Merging the whole byte would lose one of them.
    EXPECT_EQ(on_disk.Flags[0], static_cast<std::uint8_t>(opened.Flags[0] ^ 0x24));
    EXPECT_EQ(on_disk.Attribute2, static_cast<std::uint8_t>(opened.Attribute2 ^ users::attr2::Hidden ^ users::attr2::Guest));
    // The index entry is that of the merged record; the other records are untouched.
    users::UserIndexRecord entry{};
    std::memcpy(&entry, dir.Read("RA/USERSIDX.BBS").data() + 5 * 8, 8);
    EXPECT_EQ(entry.NameCrc.Get(), users::UserNameCrc("Zelda Quinn"));
    EXPECT_EQ(entry.HandleCrc.Get(), users::UserNameCrc(on_disk.Handle.View()));
    EXPECT_EQ(dir.Read("RA/USERS.BBS").substr(0, 5 * 1016), users.substr(0, 5 * 1016));
    EXPECT_EQ(user.Name.View(), edited.Name.View());
}

TEST_F(UserBaseTest, WhereBothChangedAFieldTheSysopsValueStandsAndIsReported)
{
    MakeBase(6);
    users::UserRecord user = base.Read(2);
    const users::UserRecord opened = user;
    user.Location = "Lyon";
    user.Security = 100;
    users::UserRecord other = opened;
    other.Location = "Oslo";
    // Together with Location this gives two fields changed on both sides, of which one is
    // reported: Lyon against Oslo differ, 100 against 100 agree.
    other.Security = 100;  // the same value: no conflict
    WriteRecordAt(dir, 2, other);
    std::vector<const users::UserField*> conflicts;
    user = base.SaveChanges(2, opened, user, {}, &conflicts);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]->Name, "Location");
    EXPECT_EQ(RecordAt(dir.Read("RA/USERS.BBS"), 2).Location.View(), "Lyon");
}

TEST_F(UserBaseTest, AFlagBothToggledIsNoConflict)
{
    MakeBase(6);
    users::UserRecord user = base.Read(2);
    const users::UserRecord opened = user;
    user.Flags[1] = static_cast<std::uint8_t>(user.Flags[1] ^ 0x81);  // flags 1 and 8 of set B
    users::UserRecord other = opened;
    other.Flags[1] = static_cast<std::uint8_t>(other.Flags[1] ^ 0x01);  // flag 1 as well
    WriteRecordAt(dir, 2, other);
    std::vector<const users::UserField*> conflicts;
    user = base.SaveChanges(2, opened, user, {}, &conflicts);
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(RecordAt(dir.Read("RA/USERS.BBS"), 2).Flags[1], static_cast<std::uint8_t>(opened.Flags[1] ^ 0x81));
}

TEST_F(UserBaseTest, AnInsertAppendsAtTheRealEndOfTheFiles)
{
    MakeBase(4);
    // The list ended at 4 when the sysop pressed I; another node added user 4 since.
    users::UserRecord user = users::NewUser(4, {});
    user.Name = "New Person";
    const std::string other = RandomBytes(1016, 9);
    dir.Write("RA/USERS.BBS", users + other);
    dir.Write("RA/USERSIDX.BBS", index + "12345678");
    dir.Write("RA/USERSXI.BBS", ext + std::string(200, 'x'));
    // The second argument is the count the sysop saw. The file has five records by now, so the new
    // user becomes number 5 and user 4 is not overwritten.
    EXPECT_EQ(base.Append(user, 4), 5);
    const std::string after = dir.Read("RA/USERS.BBS");
    ASSERT_EQ(after.size(), 6u * 1016);
    EXPECT_EQ(after.substr(4 * 1016, 1016), other);
    const users::UserRecord added = RecordAt(after, 5);
    EXPECT_EQ(added.Name.View(), "New Person");
    // NewUser was given 4; the append has to correct the link to match the record's final place.
    EXPECT_EQ(added.ExtRecordNumber.Get(), 5);
    EXPECT_EQ(dir.Read("RA/USERSIDX.BBS").substr(32, 8), "12345678");
    EXPECT_EQ(dir.Read("RA/USERSIDX.BBS").size(), 48u);
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS").size(), 1200u);
    // Record 5 of the extension file begins at 5 * 200 = 1000.
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS").substr(1000, 200), std::string(200, '\0'));
}

TEST_F(UserBaseTest, AFullUserBaseTakesNoInsert)
{
    MakeBase(1);
    // 32,767 records (sparse), and then one more than that.
    for (const std::uint64_t records : {32767ull, 32768ull}) {
        std::filesystem::resize_file(dir.Path() / "RA/USERS.BBS", records * 1016);
        const std::string index_before = dir.Read("RA/USERSIDX.BBS");
        users::UserRecord user = users::NewUser(base.Count(), {});
        user.Name = "One Too Many";
        // -1 stands for a refused insert. It cannot be mistaken for a user, since numbers start at
        // 0.
        EXPECT_EQ(base.Append(user, base.Count()), -1);
        EXPECT_EQ(std::filesystem::file_size(dir.Path() / "RA/USERS.BBS"), records * 1016);
        EXPECT_EQ(dir.Read("RA/USERSIDX.BBS"), index_before);
        // Count stops at 32,767 so that numbers stay within 0 to 32,766, while CountAll tells how
        // many records the file really holds.
        EXPECT_EQ(base.Count(), 32767);
        EXPECT_EQ(base.CountAll(), records);
    }
}

TEST_F(UserBaseTest, ARecordCutAwayBeforeTheSaveEndsItWithNothingWritten)
{
    MakeBase(6);
    users::UserRecord user = base.Read(5);
    const users::UserRecord opened = user;
    user.Name = "Gone Meanwhile";
    // Record 5 would start at byte 5080, and the file now ends at 3048.
    dir.Write("RA/USERS.BBS", users.substr(0, 3 * 1016));  // another node truncated the file
    try {
        user = base.SaveChanges(5, opened, user, {});
        FAIL() << "no halt";
    } catch (const dos::Halt& halt) {
        EXPECT_EQ(halt.ExitCode, 100);
    }
    // A merge needs the record on disk, so the save must neither fill the gap nor append the user
    // again, and the index may not change either.
    EXPECT_EQ(dir.Read("RA/USERS.BBS"), users.substr(0, 3 * 1016));
    EXPECT_EQ(dir.Read("RA/USERSIDX.BBS"), index);
}

TEST_F(UserBaseTest, ASaveTakesAFewHostCalls)
{
    MakeBase(6);
    users::UserRecord user = base.Read(3);
    // The first save has extra work that would be counted otherwise. Passing the same record as
    // opened and edited changes nothing on disk.
    user = base.SaveChanges(3, user, user, {});  // the paths are resolved once, at the first save
    const users::UserRecord opened = user;
    user.Security = 9;
    // The counter keeps running through the whole process, so the difference is what counts.
    const std::uint64_t before = dos::HostFileCalls();
    user = base.SaveChanges(3, opened, user, {});
    const std::uint64_t calls = dos::HostFileCalls() - before;
    std::printf("a merged save: %llu host calls\n", static_cast<unsigned long long>(calls));
    // An upper bound, not an exact count: a save may get cheaper without breaking the test.
    EXPECT_LE(calls, 20u);
}

namespace {

// The index entry of `user` as the BBS computes it.
std::string IndexEntryOf(const std::string& user)
{
    users::UserRecord u{};
    std::memcpy(static_cast<void*>(&u), user.data(), 1016);
    // Name first, then handle, as in the index file. The array is taken over as it lies in memory,
    // which matches the file's low byte first on a little-endian machine.
    const std::uint32_t crcs[2] = {users::UserNameCrc(u.Name.View()), users::UserNameCrc(u.Handle.View())};
    return std::string(reinterpret_cast<const char*>(crcs), 8);
}

}  // namespace

TEST_F(UserBaseTest, AnAppendWritesAZeroExtensionRecordWhereTheFileIsLonger)
{
    MakeBase(2);
    // Stale extension records of users that are gone: the file is longer than USERS.BBS.
    const std::string stale = RandomBytes(400, 9);
    // The extension file now has four records for two users, so its end is no guide to where the
    // next user's record belongs.
    dir.Write("RA/USERSXI.BBS", ext + stale);
    users::UserRecord user = users::NewUser(2, {});
    user.Name = "Ann";
    // The place follows from the user's number: bytes 400 to 599 are cleared, so the new user does
    // not inherit stale data.
    EXPECT_EQ(base.Append(user, 2), 2);
    const std::string after = dir.Read("RA/USERSXI.BBS");
    ASSERT_EQ(after.size(), 4u * 200);
    EXPECT_EQ(after.substr(0, 400), ext);
    EXPECT_EQ(after.substr(400, 200), std::string(200, '\0')) << "the new user's record";
    EXPECT_EQ(after.substr(600), stale.substr(200)) << "what lies beyond stays";
}

// The walk of the mend reaches every block: entries wrong for the first user, in the first
// block's last place and in the second block are all found and mended, no other.
// The mends write the files: a base held as const cannot be asked for them.
template <typename Base>
concept MendsItsFiles = requires(Base& base) {
    base.MendIndexAndExt();
    base.MendIndexAndExtOf(1u);
};
static_assert(!MendsItsFiles<const users::UserBase>);
static_assert(MendsItsFiles<users::UserBase>);

TEST_F(UserBaseTest, TheMendFindsAWrongIndexEntryInEveryBlock)
{
    MakeBase(300);
    std::string good_index;
    for (int n = 0; n < 300; ++n)
        good_index += IndexEntryOf(users.substr(1016u * n, 1016));
    std::string wrong = good_index;
    for (const int n : {0, 255, 280})
        wrong.replace(8u * n, 8, std::string(8, '\x5A'));
    dir.Write("RA/USERSIDX.BBS", wrong);
    EXPECT_EQ(base.MendIndexAndExt(),
              (std::vector<std::string>{"repaired the index of user 0", "repaired the index of user 255", "repaired the index of user 280"}));
    EXPECT_EQ(dir.Read("RA/USERSIDX.BBS"), good_index);
}

TEST_F(UserBaseTest, WhatACrashBetweenTheWritesLeftIsMended)
{
    MakeBase(4);
    std::string good_index;
    for (int n = 0; n < 4; ++n)
        good_index += IndexEntryOf(users.substr(1016u * n, 1016));
    // A save killed after USERS.BBS: user 1 has a new name, the index the old one's CRC.
    // An append killed after USERS.BBS: user 4 is in USERS.BBS alone.
    std::string damaged = users;
    damaged[1016 + 0] = 5;
    damaged.replace(1016 + 1, 5, "Renam");
    damaged += RandomBytes(1016, 7);
    damaged[4 * 1016] = 3;
    dir.Write("RA/USERS.BBS", damaged);
    dir.Write("RA/USERSIDX.BBS", good_index);
    const std::vector<std::string> repairs = base.MendIndexAndExt();
    EXPECT_EQ(repairs, (std::vector<std::string>{"repaired the index of user 1", "repaired the index of user 4",
                                                  "repaired the missing extension record of user 4"}));
    const std::string index_after = dir.Read("RA/USERSIDX.BBS");
    ASSERT_EQ(index_after.size(), 5u * 8);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(index_after.substr(8u * n, 8), IndexEntryOf(damaged.substr(1016u * n, 1016))) << "user " << n;
    EXPECT_EQ(dir.Read("RA/USERSXI.BBS"), ext + std::string(200, '\0'));
    EXPECT_EQ(dir.Read("RA/USERS.BBS"), damaged) << "the users themselves are never touched";
    EXPECT_TRUE(base.MendIndexAndExt().empty()) << "nothing left to mend";
}
