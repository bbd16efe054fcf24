// HTTP через libcurl (Linux). Докачка — CURLOPT_RANGE «N-»: с
// CURLOPT_RESUME_FROM сервер без поддержки диапазонов давал ошибку 33 без
// тела. Предел времени — на соединение и на стоящее тело, а не на весь
// запрос: медленная, но идущая загрузка не обрывается. Остановка — из
// функции хода передачи (она зовётся и при стоящем теле).
#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "platform/http.h"

namespace lad::platform {

namespace {

std::string strochnye(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
}

std::string obrezat(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

struct Peredacha {
    const HttpZapros* z = nullptr;
    CURL* curl = nullptr;
    HttpOtvet otvet;
    const std::function<bool(const HttpOtvet&)>* on_start = nullptr;
    const std::function<bool(std::string_view)>* on_body = nullptr;
    bool nachato = false;
    bool prervano = false;  // прервал сам вызывающий (false из on_start/on_body)
    // Исключение из функций вызывающего: через libcurl (код C) его не пропускаем,
    // бросаем снова после curl_easy_perform.
    std::exception_ptr isklyuchenie;

    bool nachat() {
        if (nachato) return true;
        nachato = true;
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        otvet.status = static_cast<int>(code);
        if (on_start && *on_start && !(*on_start)(otvet)) {
            prervano = true;
            return false;
        }
        return true;
    }
};

std::size_t na_zagolovok(char* data, std::size_t size, std::size_t n, void* user) {
    auto* p = static_cast<Peredacha*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        // Новый ответ (после переадресации или 100 Continue): прежние заголовки не в счёт.
        p->otvet.headers.clear();
        return size * n;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string::npos)
        p->otvet.headers[strochnye(obrezat(line.substr(0, colon)))] = obrezat(line.substr(colon + 1));
    return size * n;
}

std::size_t na_telo(char* data, std::size_t size, std::size_t n, void* user) {
    auto* p = static_cast<Peredacha*>(user);
    try {
        if (!p->nachat()) return 0;
        if (p->z->stop && p->z->stop->load()) return 0;
        if (p->on_body && *p->on_body && !(*p->on_body)(std::string_view(data, size * n))) {
            p->prervano = true;
            return 0;
        }
    } catch (...) {
        p->isklyuchenie = std::current_exception();
        p->prervano = true;
        return 0;
    }
    return size * n;
}

int na_hod(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* p = static_cast<Peredacha*>(user);
    return p->z->stop && p->z->stop->load() ? 1 : 0;
}

void init_odin_raz() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlHttp final : public HttpClient {
  public:
    explicit CurlHttp(HttpNastroyki n) : n_(std::move(n)) { init_odin_raz(); }

    HttpOtvet vypolnit(const HttpZapros& z, const std::string* post,
                       const std::function<bool(const HttpOtvet&)>& on_start,
                       const std::function<bool(std::string_view)>& on_body) override {
        if (!http_url_dopustim(z.url)) throw HttpError("адрес не разрешён: " + z.url);
        if (z.stop && z.stop->load()) throw HttpError("остановлено");
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw HttpError("libcurl не создал запрос");
        CURL* c = curl.get();
        Peredacha p;
        p.z = &z;
        p.curl = c;
        p.on_start = &on_start;
        p.on_body = &on_body;
        char oshibka[CURL_ERROR_SIZE] = {0};
        bool https = strochnye(z.url.substr(0, 8)) == "https://";

        curl_easy_setopt(c, CURLOPT_URL, z.url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, oshibka);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, https ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(z.connect_timeout_s));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(z.low_speed_time_s));
        if (z.total_timeout_s > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(z.total_timeout_s));
        if (!n_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, n_.ca_file.c_str());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, na_zagolovok);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &p);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, na_telo);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &p);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, na_hod);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &p);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);

        std::string range;
        bool est_range = false;
        curl_slist* spisok = nullptr;
        for (const auto& [imya, znach] : z.headers) {
            if (strochnye(imya) == "range") {
                // Диапазон — средствами libcurl: «bytes=N-» → CURLOPT_RANGE «N-».
                range = znach.rfind("bytes=", 0) == 0 ? znach.substr(6) : znach;
                est_range = true;
                continue;
            }
            spisok = curl_slist_append(spisok, (imya + ": " + znach).c_str());
        }
        if (post) {
            spisok = curl_slist_append(spisok, "Content-Type: application/json");
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
        }
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> derzhat(spisok, curl_slist_free_all);
        if (spisok) curl_easy_setopt(c, CURLOPT_HTTPHEADER, spisok);
        if (est_range) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());

        CURLcode rc = curl_easy_perform(c);
        if (p.isklyuchenie) std::rethrow_exception(p.isklyuchenie);
        if (rc == CURLE_OK || (p.prervano && rc == CURLE_WRITE_ERROR)) {
            if (!p.prervano) p.nachat();
            long code = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
            p.otvet.status = static_cast<int>(code);
            return p.otvet;
        }
        if (z.stop && z.stop->load()) throw HttpError("остановлено");
        std::string tekst = curl_easy_strerror(rc);
        if (oshibka[0]) tekst += std::string(" (") + oshibka + ")";
        throw HttpError("сбой сети: " + tekst);
    }

  private:
    HttpNastroyki n_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpNastroyki n) {
    return std::make_unique<CurlHttp>(std::move(n));
}

}  // namespace lad::platform
