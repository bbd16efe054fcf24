#include "speech/oblako.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <random>
#include <stdexcept>

namespace lad {

namespace {

const char* const ENDPOINT = "wss://speech.platform.bing.com/consumer/speech/synthesize/readaloud/edge/v1";
const char* const TOKEN = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";
const char* const VERSION = "1-130.0.2849.68";
const char* const ORIGIN = "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold";
const char* const USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0";

// Секунды между 1601-01-01 и 1970-01-01: метка считается в единицах по 100 нс от 1601 года.
constexpr std::int64_t OT_1601 = 11644473600;

std::string nastroyka(const Config& cfg, const char* key, const char* fallback) {
    std::string v = cfg.get_str(key);
    return v.empty() ? fallback : v;
}

// Время в виде, который ждёт сервис: «Mon Dec 21 2026 05:54:22 GMT+0000 (Coordinated Universal Time)».
std::string metka_vremeni() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    std::strftime(buf, sizeof buf, "%a %b %d %Y %H:%M:%S GMT+0000 (Coordinated Universal Time)", &tm);
    return buf;
}

// Полное имя голоса: «ru-RU-DmitryNeural» → «… (ru-RU, DmitryNeural)».
std::string polnoe_imya(const std::string& voice) {
    auto first = voice.find('-');
    auto second = first == std::string::npos ? first : voice.find('-', first + 1);
    if (second == std::string::npos) return voice;
    return "Microsoft Server Speech Text to Speech Voice (" + voice.substr(0, second) + ", " +
           voice.substr(second + 1) + ")";
}

// Заголовки сообщения сервиса: строки «Имя:значение» до пустой строки.
bool est_put(std::string_view zagolovki, std::string_view put) {
    std::string need = "Path:" + std::string(put);
    std::size_t pos = 0;
    while (pos < zagolovki.size()) {
        auto end = zagolovki.find("\r\n", pos);
        std::string_view line = zagolovki.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (line == need) return true;
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return false;
}

}  // namespace

OblakoAdres oblako_adres(const Config& cfg) {
    return {nastroyka(cfg, "tts_cloud_endpoint", ENDPOINT), nastroyka(cfg, "tts_cloud_token", TOKEN),
            nastroyka(cfg, "tts_cloud_version", VERSION), nastroyka(cfg, "tts_cloud_origin", ORIGIN)};
}

std::string oblako_metka(const std::string& token, std::int64_t unix_seconds) {
    std::int64_t s = unix_seconds + OT_1601;
    s -= s % 300;
    std::string data = std::to_string(static_cast<std::uint64_t>(s) * 10'000'000ull) + token;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string ssml_tekst(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += (u < 0x20 || u == 0x7f) ? ' ' : c;
        }
    }
    return out;
}

bool golos_dopustim(std::string_view voice) {
    if (voice.empty()) return false;
    for (char c : voice) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string oblako_ssml(std::string_view text, const std::string& voice, const std::string& rate) {
    if (!golos_dopustim(voice)) throw std::runtime_error("недопустимое имя голоса: " + ssml_tekst(voice));
    std::string r = int_to_rate(rate_to_int(rate));
    return "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='en-US'><voice name='" +
           polnoe_imya(voice) + "'><prosody pitch='+0Hz' rate='" + r + "' volume='+0%'>" + ssml_tekst(text) +
           "</prosody></voice></speak>";
}

std::string sluchaynyi_id() {
    static std::mutex mu;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(mu);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 2; ++i) {
        std::uint64_t v = gen();
        for (int k = 0; k < 16; ++k) out += hex[(v >> (4 * k)) & 15];
    }
    return out;
}

std::string oblako_zvuk(platform::WebSocketClient& ws, const OblakoAdres& a, std::string_view text,
                        const std::string& voice, const std::string& rate, platform::WsSrok deadline) {
    std::string ssml = oblako_ssml(text, voice, rate);
    auto unix_now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string url = a.endpoint + "?TrustedClientToken=" + a.token + "&ConnectionId=" + sluchaynyi_id() +
                      "&Sec-MS-GEC=" + oblako_metka(a.token, unix_now) + "&Sec-MS-GEC-Version=" + a.version;
    platform::WsZagolovki headers = {{"Origin", a.origin},
                                     {"User-Agent", USER_AGENT},
                                     {"Pragma", "no-cache"},
                                     {"Cache-Control", "no-cache"},
                                     {"Accept-Language", "en-US,en;q=0.9"}};
    try {
        auto s = ws.connect(url, headers, deadline);
        std::string when = metka_vremeni();
        s->send_text("X-Timestamp:" + when +
                     "\r\nContent-Type:application/json; charset=utf-8\r\nPath:speech.config\r\n\r\n"
                     "{\"context\":{\"synthesis\":{\"audio\":{\"metadataoptions\":{"
                     "\"sentenceBoundaryEnabled\":\"false\",\"wordBoundaryEnabled\":\"false\"},"
                     "\"outputFormat\":\"audio-24khz-48kbitrate-mono-mp3\"}}}}\r\n");
        s->send_text("X-RequestId:" + sluchaynyi_id() +
                     "\r\nContent-Type:application/ssml+xml\r\nX-Timestamp:" + when +
                     "Z\r\nPath:ssml\r\n\r\n" + ssml);
        std::string mp3;
        for (;;) {
            auto m = s->receive();
            if (!m.binary) {
                auto end = m.data.find("\r\n\r\n");
                if (!est_put(std::string_view(m.data).substr(0, end), "turn.end")) continue;
                s->close();
                if (mp3.empty()) throw std::runtime_error("облачный голос не прислал звука");
                return mp3;
            }
            if (m.data.size() < 2) continue;
            std::size_t hlen =
                (static_cast<unsigned char>(m.data[0]) << 8) | static_cast<unsigned char>(m.data[1]);
            if (2 + hlen > m.data.size()) throw std::runtime_error("облачный голос: испорченный ответ");
            if (est_put(std::string_view(m.data).substr(2, hlen), "audio")) mp3.append(m.data, 2 + hlen);
        }
    } catch (const platform::WsOshibka& e) {
        throw std::runtime_error(std::string("облачный голос: ") + e.what());
    }
}

}  // namespace lad
