#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

Sql page_clause(std::uint64_t page_no, std::uint64_t page_size) {
    auto offset = page_no == 0 ? 0 : (page_no - 1) * page_size;
    return {" limit ?,?", {static_cast<std::int64_t>(offset), static_cast<std::int64_t>(page_size)}};
}

}  // namespace dov::db
