// The main dialog's block-writes flag across connects, from inside its own
// process, against the simulated USB UART: a connect whose chip probe fails
// leaves the flag off, whatever an earlier connect's probe found.
#include <gtest/gtest.h>

#include <string>

#include "message_box_catcher.h"
#include "probed_dialog.h"
#include "sim_port_fixture.h"

namespace {

class BlockWritesTest : public testsupport::SimPortTest {
protected:
    BlockWritesTest() : SimPortTest("COM75") {}
};

struct SecondProbeCase {
    const char* what;
    sim::Mode mode;
    std::uint16_t chip;
    const char* message;  // the box the second connect shows; nullptr: none
};

TEST_F(BlockWritesTest, AProbeThatFailsOrFindsAnotherChipTurnsBlockWritesOff) {
    const SecondProbeCase cases[] = {
        {"the probe is refused", sim::Mode::Refuse, 0x0003, "Error in Reading from USB_UART Reg!"},
        {"the chip answers 0x0100", sim::Mode::Normal, 0x0100, nullptr},
    };
    for (const SecondProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(sim::Mode::Normal, 0x0003);
        BOOL first = FALSE;
        BOOL second = TRUE;
        bool connectedAgain = false;
        testing_support::MessageBoxCatcher catcher;
        ProbedDialog dialog([&](ProbedDialog& self) {
            self.TypePortName(PortName().c_str());
            self.PressConnect();
            first = self.m_bBlockWrites;
            self.PressConnect();  // disconnects
            Configure(c.mode, c.chip);
            self.PressConnect();
            second = self.m_bBlockWrites;
            connectedAgain = self.m_bConnected;
            self.PressConnect();
        });
        AfxGetApp()->m_pMainWnd = &dialog;
        dialog.DoModal();
        AfxGetApp()->m_pMainWnd = nullptr;

        EXPECT_EQ(first, TRUE) << "the first probe reads 0x0003";
        EXPECT_EQ(second, FALSE);
        EXPECT_TRUE(connectedAgain) << "a failed probe still connects";
        if (c.message) {
            ASSERT_EQ(catcher.Seen().size(), 1u);
            EXPECT_EQ(catcher.Seen()[0].text, c.message);
        } else {
            EXPECT_TRUE(catcher.Seen().empty());
        }
    }
}

}  // namespace
