#pragma once
// Archives written by the tests with libzip, a folder's whole contents for comparing, databases
// made as the client makes them, and a process that holds a file open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dov_azu_support/db_support/database.hpp"
#include "platform/process.hpp"
#include "testkit/testkit.hpp"

namespace restore_test {

namespace fs = std::filesystem;

struct ZipEntry {
    std::string name;
    std::string content;
    zip_int32_t method = ZIP_CM_DEFLATE;
    std::optional<mode_t> unix_type;  // S_IFLNK, S_IFCHR, ... in the entry's attributes
    bool folder = false;              // a folder entry; `name` without the trailing '/'
    bool encrypted = false;
};

inline ZipEntry file(std::string name, std::string content, zip_int32_t method = ZIP_CM_DEFLATE) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.content = std::move(content);
    entry.method = method;
    return entry;
}

inline ZipEntry folder(std::string name) {
    ZipEntry entry = file(std::move(name), "");
    entry.folder = true;
    return entry;
}

// A link, device or other entry that is no plain file, by its Unix file type.
inline ZipEntry special(std::string name, mode_t type, std::string content = "") {
    ZipEntry entry = file(std::move(name), std::move(content));
    entry.unix_type = type;
    return entry;
}

inline ZipEntry encrypted(std::string name, std::string content) {
    ZipEntry entry = file(std::move(name), std::move(content));
    entry.encrypted = true;
    return entry;
}

inline void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr) << code;
    for (const auto& entry : entries) {
        if (entry.folder) {
            ASSERT_GE(zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << zip_strerror(zip);
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        ASSERT_NE(source, nullptr);
        const auto index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(zip);
        ASSERT_EQ(zip_set_file_compression(zip, index, entry.method, 0), 0) << zip_strerror(zip);
        if (entry.unix_type) {
            ASSERT_EQ(zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (*entry.unix_type | 0777u) << 16), 0);
        }
        if (entry.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(zip, index, ZIP_EM_AES_256, "secret"), 0) << zip_strerror(zip);
        }
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Relative path → content; folders end in '/' with no content, links in '@' with their target.
using Contents = std::map<std::string, std::string>;

inline Contents contents_of(const fs::path& root) {
    Contents all;
    if (!fs::exists(fs::symlink_status(root))) return all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink())
            all[name + "@"] = fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            all[name + "/"] = "";
        else
            all[name] = read_file(entry.path());
    }
    return all;
}

// The bytes of a database as the client leaves it when it quits: opened and brought up to date
// the client's way, `sql` run on it, its log folded into the file by the last close.
inline std::string client_database(const std::string& sql = "") {
    testkit::TempDir dir;
    {
        auto db = dov::db::open_database(dir / "orvane.db");
        if (!db) ADD_FAILURE() << db.error().message;
        if (db && !sql.empty() && !(*db)->execute_script(sql)) ADD_FAILURE() << sql;
    }
    return read_file(dir / "orvane.db");
}

// A sound database of another program.
inline std::string another_programs_database() {
    testkit::TempDir dir;
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "notes.db").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "create table notes(x); insert into notes values ('mine')", nullptr, nullptr, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return read_file(dir / "notes.db");
}

// Another process holding `file` open until release(): a shell with it on descriptor 3.
class Holder {
public:
    Holder(const fs::path& file, const fs::path& signals) : ready_(signals / "ready"), release_(signals / "release") {
        auto pid = orvane::start_program(
            "/bin/sh", {"-c", "exec 3<\"$1\"; : > \"$2\"; while [ ! -e \"$3\" ]; do sleep 0.05; done", "sh",
                        file.string(), ready_.string(), release_.string()});
        if (pid) pid_ = *pid;
    }
    ~Holder() { release(); }

    bool holding() const {
        for (int i = 0; pid_ > 0 && i < 3000 && !fs::exists(ready_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(ready_);
    }
    void release() {
        if (pid_ <= 0) return;
        write_file(release_, "");
        ::waitpid(std::exchange(pid_, 0), nullptr, 0);
    }

private:
    fs::path ready_, release_;
    pid_t pid_ = 0;
};

}  // namespace restore_test
