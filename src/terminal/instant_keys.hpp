#pragma once
// What a key sends to the server while a tab is in character mode.
#include "telnet_client/telnet_sender.hpp"

#include <string_view>

namespace orvane {

// The bytes a terminal sends for the key: `key` is the toolkit's key code, `text` the text the
// toolkit gave for the key press. Empty for a modifier alone and for keys terminals do not send.
telnet::Bytes instant_key_bytes(int key, std::string_view text);

}  // namespace orvane
