#include "telnet_client/telnet_option.hpp"

#include <array>

namespace telnet {

namespace {

constexpr std::array<std::uint8_t, telnet_option_count> option_codes = [] {
    std::array<std::uint8_t, telnet_option_count> codes{};
    for (std::uint8_t i = 0; i < 50; ++i) codes[i] = i;
    const std::uint8_t rest[] = {69, 70, 85, 86, 93, 90, 201, 138, 139, 140, 141, 142, 255, 255};
    for (std::size_t i = 0; i < std::size(rest); ++i) codes[50 + i] = rest[i];
    return codes;
}();

constexpr auto unknown_index = static_cast<std::uint8_t>(TelnetOption::Unknown);

// Code to registry index; every code that names no variant gives Unknown.
constexpr std::array<std::uint8_t, 256> option_by_code = [] {
    std::array<std::uint8_t, 256> by_code{};
    by_code.fill(unknown_index);
    // Unknown also carries 255; ExtendedOptionsList owns that code.
    for (std::uint8_t i = 0; i < unknown_index; ++i) by_code[option_codes[i]] = i;
    return by_code;
}();

constexpr std::array<std::string_view, telnet_option_count> option_names = {
    "TransmitBinary", "Echo", "Reconnection", "SuppressGoAhead", "ApproxMessageSizeNeg", "Status",
    "TimingMark", "RemoteControlTransAndEcho", "OutputLineWidth", "OutputPageSize",
    "OutputCarriageReturnDisposition", "OutputHorizontalTabStops", "OutputHorizontalTabDisposition",
    "OutputFormfeedDisposition", "OutputVerticalTabStops", "OutputVerticalTabDisposition",
    "OutputLinefeedDisposition", "ExtendedAscii", "Logout", "ByteMacro", "DataEntryTerminal",
    "SUPDUP", "SUPDUPOutput", "SendLocation", "TerminalType", "EndOfRecord",
    "TACACSUserIdentification", "OutputMarking", "TerminalLocationNumber", "Telnet3270Regime",
    "X3PAD", "NAWSNegotiateAboutWindowSize", "TerminalSpeed", "RemoteFlowControl", "LineMode",
    "XDisplayLocation", "EnvironmentOption", "AuthenticationOption", "EncryptionOption",
    "NewEnvironmentOption", "TN3270E", "XAuth", "CHARSET", "RspTelnetRemoteSerialPort",
    "COMPortControlOption", "TelnetSuppressLocalEcho", "TelnetStartTLS", "Kermit", "SendURL",
    "ForwardX", "MSDPMudServerDataProtocol", "MSSPMudServerStatusProtocol", "Compress", "Compress2",
    "ZMP", "MSPMUDSoundProtocol", "GMCPGenericMudCommunicationProtocol", "PragmaLogon", "SSPILogon",
    "PragmaHeartbeat", "PragmaEncryption", "PragmaNewEnviron", "ExtendedOptionsList", "Unknown",
};

constexpr std::array<std::string_view, 9> command_names = {"WILL", "WONT", "DO", "DONT", "SB",
                                                           "SE",   "NOP",  "GA", "UNKNOWN"};
constexpr std::array<std::uint8_t, 9> command_bytes = {WILL, WONT, DO, DONT, SB, SE, NOP, GA, 0};

}  // namespace

TelnetOption option_from_code(std::uint8_t code) { return static_cast<TelnetOption>(option_by_code[code]); }

std::uint8_t option_code(TelnetOption option) { return option_codes[static_cast<std::uint8_t>(option)]; }

std::string_view option_name(TelnetOption option) { return option_names[static_cast<std::uint8_t>(option)]; }

TelnetCommand command_from_byte(std::uint8_t byte) {
    for (std::uint8_t i = 0; i < 8; ++i) {
        if (command_bytes[i] == byte) return static_cast<TelnetCommand>(i);
    }
    return TelnetCommand::UNKNOWN;
}

std::uint8_t command_byte(TelnetCommand command) { return command_bytes[static_cast<std::uint8_t>(command)]; }

std::string_view command_name(TelnetCommand command) {
    return command_names[static_cast<std::uint8_t>(command)];
}

}  // namespace telnet
