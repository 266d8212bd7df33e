// Each test's machine comes with every unit's variables at their start values, whatever
// the test before it in the same process left in them: the variables belong to a run.
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "editor/run_state.h"
#include "fixture.h"

namespace {

// The two functions run late, through accessors such as setup::Settings(), so they act on
// whichever run is current when they are called, not on one from when the table was built. Both
// must look at the same variable, or the change would not show in at_start.
struct UnitCase {
    const char* unit;
    std::function<void()> change;       // what a test may leave behind
    std::function<bool()> at_start;     // the value as the program starts
};

const std::vector<UnitCase>& UnitCases()
{
    // Built once and shared by every loop over it. That works across fixtures because the lambdas
    // capture nothing and no accessor is called while the table is made. A changed value has to
    // differ from the start value, as NodeNumber 9 does from 1.
    static const std::vector<UnitCase> cases = {
        {"Settings", [] { setup::Settings().MaxTime = 5; }, [] { return setup::Settings().MaxTime == setup::DoorSettings{}.MaxTime; }},
        {"Caller", [] { setup::Caller().NodeNumber = 9; }, [] { return setup::Caller().NodeNumber == 1; }},
        {"ControlHooks", [] { setup::ControlHooks().ControlLineHook = [] {}; }, [] { return setup::ControlHooks().ControlLineHook == nullptr; }},
        {"DropReaders", [] { setup::SetDropFileReader(setup::BbsWwiv, [] {}); },
         [] { return setup::DropReaders().Readers == setup::StandardDropFileReaders(); }},
        {"Uart", [] { comm::Uart().SavedInterruptEnable = 0x0F; }, [] { return comm::Uart().SavedInterruptEnable == 0; }},
        {"PortDriver", [] { comm::UseFossilDriver(); }, [] { return comm::PortDriver().Kind == comm::DriverKind::Internal; }},
        {"Fossil", [] { comm::Fossil().FossilPortIndex = 3; }, [] { return comm::Fossil().FossilPortIndex == 0; }},
        {"Console", [] { screen::Console().TextAttr = 0x1E; }, [] { return screen::Console().TextAttr == 0x07; }},
        {"ScreenSave", [] { screen::ScreenSave().SavedCursorRow = 12; }, [] { return screen::ScreenSave().SavedCursorRow == 1; }},
        {"Output", [] { door::Output().ScreenRows = 50; }, [] { return door::Output().ScreenRows == 25; }},
        {"Input", [] { door::Input().PendingKey = 'x'; }, [] { return door::Input().PendingKey == 0; }},
        {"InputHooks", [] { door::InputHooks().UpdateStatusLine = [] {}; }, [] { return door::InputHooks().UpdateStatusLine == nullptr; }},
        {"Sysop", [] { door::Sysop().DoorName = "Left Behind"; }, [] { return door::Sysop().DoorName.View() == "Your Door Name"; }},
        {"DoorStart", [] { door::DoorStart().SystemInfoNote = "left behind"; }, [] { return door::DoorStart().SystemInfoNote.empty(); }},
        {"DoorLog", [] { door::SetLogGoesOn("the command"); }, [] { return door::DoorLog().GoesOn == "the door"; }},
        {"Editor", [] { editor::Editor().CurrentUserNumber = 17; }, [] { return editor::Editor().CurrentUserNumber == 0; }},
    };
    return cases;
}

TEST(RunState, EachFixtureStartsWithEveryUnitAtItsStartValues)
{
    {
        // The inner block ends this fixture before the next one is made, so the two runs follow
        // each other and are not nested.
        vtest::PcFixture earlier;
        for (const UnitCase& c : UnitCases()) {
            // Checked before the change, this also shows that changing the units higher in the
            // table did not touch this one. The ASSERT_FALSE below keeps the last loop honest: a
            // change that at_start could not see would let that loop pass without proving
            // anything.
            ASSERT_TRUE(c.at_start()) << c.unit;
            c.change();
            ASSERT_FALSE(c.at_start()) << c.unit << ": the change must show";
        }
    }
    // Nothing is reset by hand between the two fixtures, so start values seen here come from the
    // new run alone.
    const vtest::PcFixture later;
    for (const UnitCase& c : UnitCases())
        EXPECT_TRUE(c.at_start()) << c.unit << " kept what the earlier test left";
}

TEST(RunState, UnitsUsedWithNoRunAreRefusedAndNestedRunsKeepToThemselves)
{
    // Code outside a run (a tool that made none) fails at its first use instead of working
    // on variables another run left behind.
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

}  // namespace
