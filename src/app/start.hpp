#pragma once
// The whole run of the client on the UI thread: folders, log, database, windows, the UI loop.
#include "app/folders.hpp"

namespace orvane {

// 0 after an orderly end, 1 when the log or the database cannot be started.
int run_main(Arguments arguments);

}  // namespace orvane
