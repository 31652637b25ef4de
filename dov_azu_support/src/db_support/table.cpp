#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

Sql limit_sql(std::uint64_t page_no, std::uint64_t page_size) {
    const auto page_offset = page_no == 0 ? 0 : (page_no - 1) * page_size;
    return {" limit ?,?", {static_cast<std::int64_t>(page_offset), static_cast<std::int64_t>(page_size)}};
}

}  // namespace dov::db
