#pragma once
// The start-up clean-up: every account keeps at most its max_config_versions versions, and rows
// of deleted accounts go.
#include "dov_azu_support/db_support/database.hpp"

#include <chrono>

namespace orvane {

// Runs the clean-up once, `delay` after the call, on the runtime; returns at once.
void start_clean_version(std::chrono::seconds delay = std::chrono::minutes(10));

// The clean-up itself: for each account the oldest versions beyond its limit go (never the one
// the account runs with), then the orphan rows. Blocking; failures are logged.
void clean_versions(dov::db::DbHandle* db = dov::db::db_pool());

}  // namespace orvane
