// 10,000 random keys from the caller and the local keyboard through the editor on a sample
// base: nothing crashes, every text in every record stays within its field, and without an
// answered save the files are left exactly as they were.
#include <gtest/gtest.h>
#include <random>

#include "door/input.h"
#include "door/sysop_keys.h"
#include "editor/editor_state.h"
#include "users/records.h"
#include "editor/screens.h"
#include "editor_fixture.h"

namespace {

constexpr int kKeys = 10000;

std::string RandomKeys(std::mt19937& random, bool allow_yes)
{
    static const std::string pieces[] = {"\r", "\b", "\x1B", "\x1B[A", "\x1B[B", "\x1B[C", "\x1B[D", "\x1B[2~", ";", " "};
    std::string keys;
    while (keys.size() < kKeys) {
        const auto pick = static_cast<unsigned>(random() % 100);
        char c = 0;
        if (pick < 10) {
            keys += pieces[random() % std::size(pieces)];
            continue;
        }
        if (allow_yes && pick < 14) {
            keys += "\rY";  // leave a screen and answer a save question, when there is one
            continue;
        }
        if (pick < 60)
            c = "NPFLIGESnpflgesABCDEFGHIJKLMNOPQRSTUVWXZabcdefghijklmnopqrstuvwxz0123456789"[random() % 74];
        else
            c = static_cast<char>(random() % 256);
        if (!allow_yes && (c == 'Y' || c == 'y'))
            continue;
        keys += c;
    }
    return keys;
}

struct Soak : ::testing::Test, vtest::EditorFixture {
    Soak() : EditorFixture(30)
    {
        door::SetupSysopKeys();
        door::InputHooks().RunSysopKey = door::RunSysopKey;
    }
    void Run(std::mt19937& random, bool allow_yes)
    {
        port.Type(RandomKeys(random, allow_yes), 3);
        // Now and then a local key: arrows, Alt keys (chat, help, shell, system information),
        // function keys, text.
        int turn = 0;
        pc.SetIdleWatch([&] {
            if (clock->MonotonicMs() > vtest::kIdleLimitMs)
                throw vtest::ScriptEnded{};
            if (++turn % 97 != 0)
                return;
            const unsigned pick = random() % 8;
            if (pick == 0)
                pc.Keyboard().PushScan(static_cast<std::uint8_t>(16 + random() % 35));
            else if (pick == 1)
                pc.Keyboard().PushScan(static_cast<std::uint8_t>(59 + random() % 25));
            else
                pc.Keyboard().PushAscii(static_cast<std::uint8_t>(random() % 256));
        });
        try {
            for (;;) {
                editor::Editor().CurrentUserNumber = 0;
                editor::RunUserList();  // Enter at the bar: start again while keys are left
            }
        } catch (const vtest::ScriptEnded&) {
        } catch (const dos::Halt& halt) {
            ADD_FAILURE() << "the door ended: " << halt.ExitCode << " " << halt.Message;
        }
        EXPECT_EQ(port.Remaining(), 0u);  // every key was read
    }
    void ExpectTextsWithinTheirFields()
    {
        const std::string users = UserFile("USERS.BBS");
        ASSERT_EQ(users.size() % 1016, 0u);
        for (std::size_t n = 0; n < users.size() / 1016; ++n) {
            users::UserRecord u{};
            std::memcpy(static_cast<void*>(&u), users.data() + n * 1016, 1016);
            EXPECT_LE(u.Name.Length, 35) << n;
            EXPECT_LE(u.Location.Length, 25) << n;
            EXPECT_LE(u.Organisation.Length, 50) << n;
            EXPECT_LE(u.Address1.Length, 50) << n;
            EXPECT_LE(u.Address2.Length, 50) << n;
            EXPECT_LE(u.Address3.Length, 50) << n;
            EXPECT_LE(u.Handle.Length, 35) << n;
            EXPECT_LE(u.Comment.Length, 80) << n;
            EXPECT_LE(u.DataPhone.Length, 15) << n;
            EXPECT_LE(u.VoicePhone.Length, 15) << n;
            EXPECT_LE(u.LastTime.Length, 5) << n;
            EXPECT_LE(u.LastDate.Length, 8) << n;
            EXPECT_LE(u.FirstDate.Length, 8) << n;
            EXPECT_LE(u.BirthDate.Length, 8) << n;
            EXPECT_LE(u.SubscriptionDate.Length, 8) << n;
            EXPECT_LE(u.ForwardTo.Length, 35) << n;
        }
    }
};

TEST_F(Soak, RandomKeysWithoutASaveChangeNothing)
{
    const std::string users = UserFile("USERS.BBS"), index = UserFile("USERSIDX.BBS"), ext = UserFile("USERSXI.BBS");
    std::mt19937 random(2026);
    Run(random, false);
    EXPECT_TRUE(UserFile("USERS.BBS") == users);
    EXPECT_TRUE(UserFile("USERSIDX.BBS") == index);
    EXPECT_TRUE(UserFile("USERSXI.BBS") == ext);
}

TEST_F(Soak, RandomKeysWithSavesKeepEveryTextInItsField)
{
    const std::string before = UserFile("USERS.BBS");
    std::mt19937 random(1996);
    Run(random, true);
    EXPECT_TRUE(UserFile("USERS.BBS") != before);  // the keys did reach saves
    std::printf("soak: %zu records after, %zu before\n", UserFile("USERS.BBS").size() / 1016, before.size() / 1016);
    ExpectTextsWithinTheirFields();
    EXPECT_GE(UserFile("USERS.BBS").size(), 30u * 1016);
}

}  // namespace
