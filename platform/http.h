// HTTP для программы: GET с телом по кускам (остановка из любого потока) и
// POST с телом JSON. Только https; обычный http — только к своей машине
// (127.0.0.1, ::1, localhost). Переадресация — только на https.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad::platform {

// Сбой сети, адреса или остановка (сам ответ сервера с любым кодом — не сбой).
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct HttpZapros {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // имя, значение
    int connect_timeout_s = 30;                                // установка соединения
    int low_speed_time_s = 30;  // тело стоит (меньше байта в секунду) дольше — сбой
    int total_timeout_s = 0;  // весь запрос целиком; 0 — без предела
    // Флаг остановки: выставлен — запрос кончается сбой «остановлено» как можно скорее.
    const std::atomic<bool>* stop = nullptr;
};

struct HttpOtvet {
    int status = 0;
    std::map<std::string, std::string> headers;  // имена — строчными буквами
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // GET. on_start — когда пришли заголовки последнего ответа (false —
    // прервать без сбоя); on_body — каждый кусок тела (false — прервать без
    // сбоя). Сбой сети — HttpError.
    HttpOtvet get(const HttpZapros& z, const std::function<bool(const HttpOtvet&)>& on_start,
                  const std::function<bool(std::string_view)>& on_body) {
        return vypolnit(z, nullptr, on_start, on_body);
    }
    // POST JSON (Content-Type: application/json); тело ответа — в answer.
    HttpOtvet post_json(const HttpZapros& z, const std::string& body, std::string& answer) {
        answer.clear();
        std::function<bool(std::string_view)> sobrat = [&](std::string_view k) {
            answer.append(k);
            return true;
        };
        return vypolnit(z, &body, nullptr, sobrat);
    }

    // Один запрос: post — тело POST (nullptr — GET).
    virtual HttpOtvet vypolnit(const HttpZapros& z, const std::string* post,
                               const std::function<bool(const HttpOtvet&)>& on_start,
                               const std::function<bool(std::string_view)>& on_body) = 0;
};

struct HttpNastroyki {
    std::filesystem::path ca_file;  // свой корневой сертификат (проверки); пусто — системные
};

// Настоящий клиент системы (Linux — libcurl, Windows — WinHTTP).
std::unique_ptr<HttpClient> make_http_client(HttpNastroyki n = {});

// GET целиком в строку (манифесты, маленькие ответы); код ответа — в status.
inline std::string http_get_text(HttpClient& c, const HttpZapros& z, int& status) {
    std::string body;
    HttpOtvet o = c.get(z, nullptr, [&](std::string_view kusok) {
        body.append(kusok);
        return true;
    });
    status = o.status;
    return body;
}

// Адрес разрешён: https, или http к своей машине. Схема и узел — без учёта регистра.
inline bool http_url_dopustim(std::string_view url) {
    std::string s(url);
    for (auto& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (s.rfind("https://", 0) == 0) return s.size() > 8;
    if (s.rfind("http://", 0) != 0) return false;
    std::string rest = s.substr(7);
    std::size_t end = rest.find_first_of("/?#");
    std::string host = rest.substr(0, end);
    if (host.find('@') != std::string::npos) return false;
    for (const char* local : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string l(local);
        if (host == l || host.rfind(l + ":", 0) == 0) return true;
    }
    return false;
}

}  // namespace lad::platform
