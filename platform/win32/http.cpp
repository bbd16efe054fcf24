// HTTP через WinHTTP (Windows). Пределы времени — WinHttpSetTimeouts по 30 с;
// остановка закрывает запрос из сторожевого потока, что прерывает ожидание.
#include <windows.h>
// winhttp.h — только после windows.h.
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "platform/win32/utf16.h"

namespace lad::platform {

namespace {

std::string strochnye(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
}

struct Ruchka {
    HINTERNET h = nullptr;
    ~Ruchka() {
        if (h) WinHttpCloseHandle(h);
    }
};

// Сторож: флаг остановки выставлен — закрыть запрос.
class Storozh {
  public:
    // Закрытый запрос обнуляется здесь же: его ручка не закроется второй раз.
    Storozh(const std::atomic<bool>* stop, HINTERNET& request) : stop_(stop), request_(request) {
        if (stop_) thread_ = std::thread([this] { idti(); });
    }
    ~Storozh() {
        {
            std::lock_guard lock(mu_);
            konec_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void idti() {
        std::unique_lock lock(mu_);
        while (!konec_) {
            if (stop_->load()) {
                WinHttpCloseHandle(request_);
                request_ = nullptr;
                return;
            }
            cv_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    const std::atomic<bool>* stop_;
    HINTERNET& request_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool konec_ = false;
    std::thread thread_;
};

std::string oshibka(const char* gde) {
    return std::string("сбой сети: ") + gde + " (код " + std::to_string(GetLastError()) + ")";
}

void razobrat_zagolovki(const std::wstring& w, HttpOtvet& o) {
    std::string s = iz_utf16(w);
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = s.find("\r\n", pos);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(pos, end - pos);
        pos = end + 2;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.rfind("HTTP/", 0) == 0) continue;
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        o.headers[strochnye(line.substr(0, colon))] = v;
    }
}

class WinHttp final : public HttpClient {
  public:
    explicit WinHttp(HttpNastroyki n) : n_(std::move(n)) {}

    HttpOtvet vypolnit(const HttpZapros& z, const std::string* post,
                       const std::function<bool(const HttpOtvet&)>& on_start,
                       const std::function<bool(std::string_view)>& on_body) override {
        if (!http_url_dopustim(z.url)) throw HttpError("адрес не разрешён: " + z.url);
        if (z.stop && z.stop->load()) throw HttpError("остановлено");
        std::wstring url = v_utf16(z.url);
        URL_COMPONENTS uc{};
        uc.dwStructSize = sizeof(uc);
        wchar_t host[256] = {0};
        std::wstring put(url.size() + 1, L'\0');
        uc.lpszHostName = host;
        uc.dwHostNameLength = 255;
        uc.lpszUrlPath = put.data();
        uc.dwUrlPathLength = static_cast<DWORD>(put.size());
        wchar_t extra[2048] = {0};
        uc.lpszExtraInfo = extra;
        uc.dwExtraInfoLength = 2047;
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &uc)) throw HttpError(oshibka("WinHttpCrackUrl"));
        bool https = uc.nScheme == INTERNET_SCHEME_HTTPS;

        Ruchka session, connect, request;
        session.h = WinHttpOpen(L"Ladoslov", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session.h) throw HttpError(oshibka("WinHttpOpen"));
        int t = z.connect_timeout_s * 1000;
        int r = z.low_speed_time_s * 1000;
        WinHttpSetTimeouts(session.h, t, t, r, r);
        connect.h = WinHttpConnect(session.h, host, uc.nPort, 0);
        if (!connect.h) throw HttpError(oshibka("WinHttpConnect"));
        std::wstring cel = std::wstring(put.c_str()) + extra;
        request.h =
            WinHttpOpenRequest(connect.h, post ? L"POST" : L"GET", cel.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0);
        if (!request.h) throw HttpError(oshibka("WinHttpOpenRequest"));
        DWORD policy = https ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                             : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
        std::wstring zagolovki;
        for (const auto& [imya, znach] : z.headers) zagolovki += v_utf16(imya + ": " + znach) + L"\r\n";
        if (post) zagolovki += L"Content-Type: application/json\r\n";

        Storozh storozh(z.stop, request.h);
        auto sboy = [&](const char* gde) {
            if (z.stop && z.stop->load()) return HttpError("остановлено");
            return HttpError(oshibka(gde));
        };
        LPVOID telo = post ? const_cast<char*>(post->data()) : WINHTTP_NO_REQUEST_DATA;
        DWORD dlina = post ? static_cast<DWORD>(post->size()) : 0;
        if (!WinHttpSendRequest(request.h,
                                zagolovki.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : zagolovki.c_str(),
                                static_cast<DWORD>(zagolovki.size()), telo, dlina, dlina, 0))
            throw sboy("WinHttpSendRequest");
        if (!WinHttpReceiveResponse(request.h, nullptr)) throw sboy("WinHttpReceiveResponse");

        HttpOtvet o;
        DWORD code = 0, size = sizeof(code);
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
        o.status = static_cast<int>(code);
        size = 0;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                            &size, WINHTTP_NO_HEADER_INDEX);
        if (size > 0) {
            std::wstring raw(size / sizeof(wchar_t), L'\0');
            if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                    raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
                razobrat_zagolovki(raw.c_str(), o);
        }
        if (on_start && !on_start(o)) return o;
        std::string bufer(256 * 1024, '\0');
        for (;;) {
            if (z.stop && z.stop->load()) throw sboy("остановлено");
            DWORD prochitano = 0;
            if (!WinHttpReadData(request.h, bufer.data(), static_cast<DWORD>(bufer.size()), &prochitano))
                throw sboy("WinHttpReadData");
            if (prochitano == 0) break;
            if (on_body && !on_body(std::string_view(bufer.data(), prochitano))) break;
        }
        return o;
    }

  private:
    HttpNastroyki n_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpNastroyki n) {
    return std::make_unique<WinHttp>(std::move(n));
}

}  // namespace lad::platform
