#pragma once
// What a released key sends to the server while a tab is in character mode.
#include "telnet_client/telnet_sender.hpp"

#include <string_view>

namespace orvane {

// The bytes of the released key: `key` is the toolkit's key code, `text` the toolkit's text of
// the release. With Shift held that text goes as it is; otherwise the servers' own key table
// gives the bytes, and a key it lacks sends the low 8 bits of its code. A modifier key sends
// nothing (empty).
telnet::Bytes instant_key_bytes(int key, bool shift_held, std::string_view text);

}  // namespace orvane
