#pragma once
// The JSON text of the configuration archive's entries: one array of flat records. Text that is
// not UTF-8 is kept byte for byte: each byte that is no part of a UTF-8 character is written as
// the escape of a lone low surrogate, "\udc80" to "\udcff", which the reader turns back into
// that byte. The reader takes nothing deeper than the records' two levels, reads the text as it
// comes and refuses a record past its bounds before it builds anything of that size.
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What one record may hold; past it the text is refused. The number of records is not bounded:
// the reader holds one record at a time.
struct EntryBounds {
    std::size_t values_per_record = 64;    // a record has at most 19 fields
    std::size_t record_bytes = 64u << 20;  // the text of one record, blanks included
};

struct EntryError {
    GeneralError error;
    // Set when the text passed a bound or the records' depth: the short reason shown to the
    // user beside the entry's name.
    std::optional<std::string> refusal;
    // The text itself could not be read (its source failed): no fault of the text.
    bool unreadable = false;
};

// Hands out a text piece by piece; an empty piece is its end.
using TextPieces = std::function<Result<std::string_view>()>;

// The text of one record (a flat object) as an element of the records' array: two blanks
// before its braces, four before each member, the other characters than the escaped ones as
// they are.
void append_record_json(std::string& out, const nlohmann::ordered_json& record);

// The records as an array with two blanks per level; "[]" for none.
std::string records_json(const std::vector<nlohmann::ordered_json>& records);

// Reads a JSON array and hands each element to `take` in order, as soon as it is read: an
// object or array of scalars, or a scalar. A key repeated within one object is an error; the
// first error of `take` ends the reading.
Result<void, EntryError> read_records_json(const TextPieces& pieces, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take);
Result<void, EntryError> read_records_json(std::string_view text, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take);

}  // namespace orvane
