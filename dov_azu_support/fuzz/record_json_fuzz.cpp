// Archive entries come from files the user picks: reading them must refuse, never crash, and
// what reads must write back and read again to the same record.
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/alias.hpp"
#include "dov_azu_support/db_support/config_version.hpp"
#include "dov_azu_support/db_support/global_vars.hpp"
#include "dov_azu_support/db_support/timers.hpp"
#include "dov_azu_support/db_support/triggers.hpp"

#include <cstdlib>

namespace {

template <class T>
void round_trip(const nlohmann::json& json) {
    auto read = dov::db::from_json<T>(json);
    if (!read) return;
    auto again = dov::db::parse_json_strict(dov::db::to_json(*read).dump());
    if (!again) std::abort();
    auto reread = dov::db::from_json<T>(*again);
    if (!reread || !(*reread == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = dov::db::parse_json_strict({reinterpret_cast<const char*>(data), size});
    if (!json) return 0;
    round_trip<dov::db::AccountInfoEntity>(*json);
    round_trip<dov::db::GlobalVar>(*json);
    round_trip<dov::db::CmdAliasEntity>(*json);
    round_trip<dov::db::ConfigVersionEntity>(*json);
    round_trip<dov::db::TimerGroupInfoEntity>(*json);
    round_trip<dov::db::TimerInfoEntity>(*json);
    round_trip<dov::db::TriggerSetEntity>(*json);
    round_trip<dov::db::TriggerInfoEntity>(*json);
    round_trip<dov::db::TriggerExpressionEntity>(*json);
    return 0;
}
