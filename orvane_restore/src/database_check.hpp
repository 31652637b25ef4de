#pragma once
// Whether a database file about to be restored is one the client can start on.
#include "platform/result.hpp"

#include <filesystem>
#include <string>

namespace orvane {

// Whether the entry at `relative` below the data folder is a database, restored with its log.
bool is_database(const std::filesystem::path& relative);

// Reads `file` as it stands (no lock, no log, nothing written beside it): it must be a SQLite
// database that reads whole, marked as the client's or, unmarked, holding exactly the client's
// tables, as a file of an earlier release does. The failure names the file as `shown_name`.
Result<void> check_restored_database(const std::filesystem::path& file, const std::string& shown_name);

}  // namespace orvane
