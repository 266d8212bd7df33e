// A unit's variables belong to the run that holds them on one machine: a fresh machine
// holds none, a run's values stay on its machine, and code that uses a unit with no run
// there is refused instead of working on what another run left behind.
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "editor/run_state.h"
#include "fixture.h"
#include "pc/units.h"

namespace {

TEST(RunState, UnitsUsedWithNoRunAreRefusedAndNestedRunsKeepToThemselves)
{
    // Code outside a run (a tool that made none) fails at its first use.
    EXPECT_THROW(setup::Settings(), std::logic_error);
    // A second unit from another namespace shows that the refusal is not particular to Settings.
    EXPECT_THROW(editor::Editor(), std::logic_error);
    {
        vtest::PcFixture fixture;
        setup::Settings().MaxTime = 5;
        {
            // The inner run uses the same machine but brings its own variables, and it becomes the
            // current one for as long as it lives. MaxTime is therefore the default here and not
            // the 5 set just above.
            const editor::RunState inner(fixture.pc);
            EXPECT_EQ(setup::Settings().MaxTime, setup::DoorSettings{}.MaxTime);
            setup::Settings().MaxTime = 7;
        }
        // The 7 went away with the inner run. A 7 here would mean shared variables, and the
        // default would mean that the outer run had been reset.
        EXPECT_EQ(setup::Settings().MaxTime, 5) << "the outer run's own are back";
    }
    // With the outer run gone no run is current, so the accessor throws as it did at the start.
    EXPECT_THROW(setup::Settings(), std::logic_error);
}

TEST(RunState, EachMachineHoldsOnlyItsOwnRunsUnits)
{
    vtest::PcFixture first;
    setup::Settings().MaxTime = 5;
    door::Output().ScreenRows = 50;
    {
        pc::Machine second(dos::Process{}, std::make_unique<pc::TestClock>());
        const pc::MachineScope scope(second);
        try {
            (void)setup::Settings();
            ADD_FAILURE() << "a machine no run was made on reached another machine's units";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), "a unit's variables were used with no run to hold them");
        }
        {
            const editor::RunState run(second);
            EXPECT_EQ(setup::Settings().MaxTime, setup::DoorSettings{}.MaxTime);
            EXPECT_EQ(door::Output().ScreenRows, 25);
            EXPECT_EQ(editor::Editor().CurrentUserNumber, 0);
            setup::Settings().MaxTime = 7;
        }
        EXPECT_THROW(door::Output(), std::logic_error) << "the run on the second machine is gone";
    }
    EXPECT_EQ(setup::Settings().MaxTime, 5) << "the first machine's run kept its own";
    EXPECT_EQ(door::Output().ScreenRows, 50);
}

template <int N>
struct Tag {};

// The keys of as many unit types as a machine has slots for, and one more.
template <int... N>
std::vector<const void*> KeysOf(std::integer_sequence<int, N...>)
{
    return {pc::KeyOf<Tag<N>>()...};
}

TEST(RunState, EverySlotHoldsItsOwnUnitsThroughNestedRunsAndOneTooManyIsRefused)
{
    const std::vector<const void*> keys = KeysOf(std::make_integer_sequence<int, 65>{});
    pc::UnitSlots slots;
    std::vector<int> outer(64), inner(64);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(slots.Find(keys[i]), nullptr) << i;
        EXPECT_EQ(slots.Exchange(keys[i], &outer[i]), nullptr) << i;
    }
    EXPECT_THROW(slots.Exchange(keys[64], &outer[0]), std::length_error);
    EXPECT_EQ(slots.Find(keys[64]), nullptr);
    for (std::size_t i = 0; i < 64; i += 2)
        EXPECT_EQ(slots.Exchange(keys[i], &inner[i]), &outer[i]) << i;  // a nested run's
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(slots.Find(keys[i]), i % 2 == 0 ? &inner[i] : &outer[i]) << i;
    for (std::size_t i = 0; i < 64; i += 2)
        slots.Restore(keys[i], &outer[i]);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(slots.Find(keys[i]), &outer[i]) << i;
    slots.Restore(keys[64], &inner[0]);  // never put: nothing changes
    EXPECT_EQ(slots.Find(keys[64]), nullptr);
}

}  // namespace
