// Грузит libtdjson загрузчиком программы и спрашивает версию — для проверки
// связывания символов (LD_DEBUG=bindings). Системные libcrypto, libssl и
// libz уже в процессе, как в программе: их одноимённые символы не должны
// перехватить ссылки библиотеки.
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <cstdio>
#include <exception>

#include "messaging/tdjson.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::printf("%s %s %p\n", OpenSSL_version(OPENSSL_VERSION), zlibVersion(),
                static_cast<const void*>(TLS_method()));
    try {
        auto td = lad::tg::TdJson::zagruzit(argv[1]);
        auto v = td->vypolnit({{"@type", "getTextEntities"}, {"text", "@ladoslov https://example.org"}});
        std::printf("%s %zu\n", td->versiya().c_str(), v.value("entities", nlohmann::json::array()).size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
