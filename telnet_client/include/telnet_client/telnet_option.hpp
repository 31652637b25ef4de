#pragma once
// The telnet vocabulary: the options the client can name and the commands that follow IAC.
#include <cstdint>
#include <ostream>
#include <string_view>

namespace telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t NOP = 241;
inline constexpr std::uint8_t GA = 249;

// MXP has no variant of its own (it maps to Unknown) but the client speaks it.
inline constexpr std::uint8_t mxp_option_code = 91;

// The value is the registry index; code() gives the byte on the wire.
enum class TelnetOption : std::uint8_t {
    TransmitBinary,
    Echo,
    Reconnection,
    SuppressGoAhead,
    ApproxMessageSizeNeg,
    Status,
    TimingMark,
    RemoteControlTransAndEcho,
    OutputLineWidth,
    OutputPageSize,
    OutputCarriageReturnDisposition,
    OutputHorizontalTabStops,
    OutputHorizontalTabDisposition,
    OutputFormfeedDisposition,
    OutputVerticalTabStops,
    OutputVerticalTabDisposition,
    OutputLinefeedDisposition,
    ExtendedAscii,
    Logout,
    ByteMacro,
    DataEntryTerminal,
    SUPDUP,
    SUPDUPOutput,
    SendLocation,
    TerminalType,
    EndOfRecord,
    TACACSUserIdentification,
    OutputMarking,
    TerminalLocationNumber,
    Telnet3270Regime,
    X3PAD,
    NAWSNegotiateAboutWindowSize,
    TerminalSpeed,
    RemoteFlowControl,
    LineMode,
    XDisplayLocation,
    EnvironmentOption,
    AuthenticationOption,
    EncryptionOption,
    NewEnvironmentOption,
    TN3270E,
    XAuth,
    CHARSET,
    RspTelnetRemoteSerialPort,
    COMPortControlOption,
    TelnetSuppressLocalEcho,
    TelnetStartTLS,
    Kermit,
    SendURL,
    ForwardX,
    MSDPMudServerDataProtocol,
    MSSPMudServerStatusProtocol,
    Compress,
    Compress2,
    ZMP,
    MSPMUDSoundProtocol,
    GMCPGenericMudCommunicationProtocol,
    PragmaLogon,
    SSPILogon,
    PragmaHeartbeat,
    PragmaEncryption,
    PragmaNewEnviron,
    ExtendedOptionsList,
    Unknown,
};

inline constexpr std::size_t telnet_option_count = 64;

// Codes without a variant of their own give Unknown; 255 gives ExtendedOptionsList.
TelnetOption option_from_code(std::uint8_t code);
std::uint8_t option_code(TelnetOption option);
// The variant name.
std::string_view option_name(TelnetOption option);

enum class TelnetCommand : std::uint8_t { WILL, WONT, DO, DONT, SB, SE, NOP, GA, UNKNOWN };

// The command a byte after IAC stands for.
TelnetCommand command_from_byte(std::uint8_t byte);
// The wire byte of a command; UNKNOWN has none and gives 0.
std::uint8_t command_byte(TelnetCommand command);
std::string_view command_name(TelnetCommand command);

inline std::ostream& operator<<(std::ostream& out, TelnetOption option) { return out << option_name(option); }
inline std::ostream& operator<<(std::ostream& out, TelnetCommand command) { return out << command_name(command); }

}  // namespace telnet
