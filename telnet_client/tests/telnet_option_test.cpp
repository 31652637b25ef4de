#include "telnet_client/telnet_option.hpp"

#include <gtest/gtest.h>

namespace telnet {
namespace {

TEST(TelnetOption, EveryNamedCodeRoundTrips) {
    for (int index = 0; index < 63; ++index) {
        const auto option = static_cast<TelnetOption>(index);
        EXPECT_EQ(option_from_code(option_code(option)), option) << option_name(option);
    }
}

TEST(TelnetOption, CodesAndIndexesWhereTheyDiffer) {
    struct Case {
        int code;
        TelnetOption option;
        int index;
    };
    const Case cases[] = {
        {91, TelnetOption::Unknown, 63},  {50, TelnetOption::Unknown, 63},
        {90, TelnetOption::MSPMUDSoundProtocol, 55}, {93, TelnetOption::ZMP, 54},
        {255, TelnetOption::ExtendedOptionsList, 62}, {86, TelnetOption::Compress2, 53},
        {201, TelnetOption::GMCPGenericMudCommunicationProtocol, 56}, {49, TelnetOption::ForwardX, 49},
    };
    for (const auto& c : cases) {
        const auto option = option_from_code(static_cast<std::uint8_t>(c.code));
        EXPECT_EQ(option, c.option) << c.code;
        EXPECT_EQ(static_cast<int>(option), c.index) << c.code;
    }
    EXPECT_EQ(option_code(TelnetOption::Unknown), 255);
}

TEST(TelnetOption, DebugNames) {
    EXPECT_EQ(option_name(static_cast<TelnetOption>(31)), "NAWSNegotiateAboutWindowSize");
    EXPECT_EQ(option_name(static_cast<TelnetOption>(56)), "GMCPGenericMudCommunicationProtocol");
    EXPECT_EQ(option_name(TelnetOption::Unknown), "Unknown");
    EXPECT_EQ(command_name(TelnetCommand::DONT), "DONT");
}

TEST(TelnetCommand, BytesAfterIac) {
    const std::pair<int, TelnetCommand> cases[] = {
        {251, TelnetCommand::WILL}, {252, TelnetCommand::WONT}, {253, TelnetCommand::DO},
        {254, TelnetCommand::DONT}, {250, TelnetCommand::SB},   {240, TelnetCommand::SE},
        {241, TelnetCommand::NOP},  {249, TelnetCommand::GA},   {243, TelnetCommand::UNKNOWN},
        {255, TelnetCommand::UNKNOWN}, {65, TelnetCommand::UNKNOWN},
    };
    for (const auto& [byte, command] : cases) {
        EXPECT_EQ(command_from_byte(static_cast<std::uint8_t>(byte)), command) << byte;
        if (command != TelnetCommand::UNKNOWN) {
            EXPECT_EQ(command_byte(command), byte);
        }
    }
}

}  // namespace
}  // namespace telnet
