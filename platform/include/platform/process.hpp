#pragma once
// Starting other programs and finding our own.
#include "platform/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

// Starts `program` with `arguments` handed over as they are (no shell, no quoting) and returns
// its process id without waiting for it.
Result<pid_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The running program's file and the folder that holds it.
Result<std::filesystem::path> own_program_path();
Result<std::filesystem::path> own_program_folder();

// Makes every thread allocate from one malloc arena; first thing in main, before any thread.
void share_one_malloc_arena();
// Gives the free pages inside the heap back to the system, after work that freed much of what
// it took in pieces between blocks that stay.
void return_free_memory();

}  // namespace orvane
