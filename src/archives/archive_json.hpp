#pragma once
// The JSON text of the configuration archive's entries: one array of flat records. Text that is
// not UTF-8 is kept byte for byte: each byte that is no part of a UTF-8 character is written as
// the escape of a lone low surrogate, "\udc80" to "\udcff", which the reader turns back into
// that byte. The reader takes nothing deeper than the records' two levels, and refuses a text
// past its bounds before it builds anything of that size.
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What one entry may hold; past it the text is refused.
struct EntryBounds {
    std::size_t records = 100'000;
    std::size_t values_per_record = 64;  // a record has at most 19 fields
};

struct EntryError {
    GeneralError error;
    // Set when the text passed a bound or the records' depth: the short reason shown to the
    // user beside the entry's name.
    std::optional<std::string> refusal;
};

// The records (flat objects) as an array with two blanks per level, the other characters than
// the escaped ones as they are; "[]" for none.
std::string records_json(const std::vector<nlohmann::ordered_json>& records);

// Reads a JSON array and hands each element to `take` in order: an object or array of scalars,
// or a scalar. A key repeated within one object is an error; the first error of `take` ends
// the reading.
Result<void, EntryError> read_records_json(std::string_view text, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take);

}  // namespace orvane
