#pragma once
// The archive jobs: export and import of the configuration tables, the backup of the database
// files and the launch of the restore tool. Each runs detached on the runtime's blocking pool
// and reaches the screen only through MigrateProgress, MigrateStatus and QuitForRestore.
#include "dov_azu_support/db_support/database.hpp"
#include "platform/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Posts prefix + the percent of (step + 1) / total, cut to 0..255, + "%"; returns step + 1.
float report_progress(float step, float total, std::string_view prefix);

// UI thread. Each starts its job and returns at once.
void start_export(std::string path);
void start_backup(std::string path);
void start_restore(std::string path);
void start_import(std::string path);

// The jobs themselves, blocking; the starters above run them with the program's data folder
// and database.
void export_job(const std::string& path, dov::db::DbHandle* db);
void backup_job(const std::string& path, const std::filesystem::path& data_folder, dov::db::DbHandle* db);
void import_job(const std::string& path, dov::db::DbHandle* db);

// "orvane_restore" beside the running program.
Result<std::filesystem::path> restore_tool_path();

// Starts `tool` with the archive and the data folder; QuitForRestore once it runs, the failure
// in the status window otherwise.
void launch_restore_tool(const Result<std::filesystem::path>& tool, const std::string& archive,
                         const std::string& data_folder);

}  // namespace orvane
