#include "app/sistema.h"

#include <openssl/evp.h>

#include "core/paths.h"
#include "platform/system.h"

namespace lad {

namespace {
// Метка идентификатора: менять нельзя — у каждой установки сменится личность.
constexpr const char* MACHINE_ID_LABEL = "ladoslov-ustanovka:";

std::string sha256_hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}
}  // namespace

std::string autostart_command(const std::filesystem::path& exe) {
    // Кавычки по правилам Desktop Entry: внутри экранируются " ` $ \, знак %
    // удваивается; затем обратная косая экранируется ещё раз как в строке ключа.
    std::string q = "\"";
    for (char c : exe.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        if (c == '%') q += '%';
        q += c;
    }
    q += '"';
    std::string out;
    for (char c : q) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

bool get_autostart() {
    try {
        return platform::get_autostart(APP_ID);
    } catch (...) {
        return false;
    }
}

void set_autostart(bool enabled) {
    platform::set_autostart(APP_ID, enabled, autostart_command(platform::executable_path()));
}

std::string machine_id_from(const std::optional<std::string>& guid, const std::string& computer,
                            const std::string& user) {
    std::string source = guid && !guid->empty() ? *guid : computer + user;
    return sha256_hex(std::string(MACHINE_ID_LABEL) + source).substr(0, 32);
}

std::string machine_id() {
    return machine_id_from(platform::machine_guid(), platform::computer_name(), platform::user_name());
}

}  // namespace lad
