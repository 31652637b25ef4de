#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace orvane {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.orvane.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Takes ownership of a failed call's error.
Unexpected<GeneralError> failure(const char* stage, GError* raw) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(std::string(stage) + ": " + (error ? error->message : "未知错误"));
}

}  // namespace

Status write_credential(std::string_view target, std::string_view secret) {
    const std::string name(target);
    const std::string label = "Orvane: " + name;
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* error = nullptr;
    if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                           nullptr, &error, "target", name.c_str(), nullptr))
        return failure("保存密码失败", error);
    return {};
}

Result<std::optional<std::string>> read_credential(std::string_view target) {
    const std::string name(target);
    GError* error = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_password_lookup_binary_sync(schema(), nullptr, &error, "target", name.c_str(), nullptr));
    if (error) return failure("读取密码失败", error);
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::in_place, bytes, length);
}

Status delete_credential(std::string_view target) {
    const std::string name(target);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error) return failure("删除密码失败", error);
    return {};
}

}  // namespace orvane
