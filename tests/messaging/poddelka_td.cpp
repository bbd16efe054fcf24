// Поддельная TDLib для проверок: те же функции C, что у libtdjson, и
// управление fake_td(json). Разыгрывает вход (телефон, код, пароль),
// состояния связи, чаты и пользователей, итоги отправки, медленный close;
// ответы — сразу, поздно, никогда или ошибкой. Записывает запросы, их
// порядок и сколько клиентов открыто на каждой папке.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

using J = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Klient {
    bool razbuzhen = false;
    std::string papka;  // после setTdlibParameters
    std::string vhod;
    bool otkryt = false;  // держит папку
};

struct Vyhod {
    Clock::time_point kogda;
    std::uint64_t n;
    int klient;
    J j;
};

struct Mir {
    std::mutex mu;
    std::condition_variable cv;
    J nast;
    std::map<int, Klient> klienty;
    std::deque<Vyhod> vyhod;
    std::uint64_t n = 0;
    int sleduyushchiy_id = 1;
    long long sleduyushchee_soobshchenie = 100;
    std::set<std::string> voshli;  // папки с выполненным входом
    std::map<std::string, int> na_papke;
    J zhurnal = J::object();
    void (*log_cb)(int, const char*) = nullptr;

    Mir() { sbros(); }

    void sbros() {
        nast = {{"versiya", "1.8.67"},
                {"kod", "12345"},
                {"parol", "секрет"},
                {"dvuhetapnyy", false},
                {"svyaz", J::array({"connectionStateConnecting", "connectionStateReady"})},
                {"otvety", J::object()},
                {"otpravka", "uspeh"},
                {"otpravka_ms", 0},
                {"zakrytie_ms", 0},
                {"chaty", J::array()},
                {"polzovateli", J::array()},
                {"opcii", J::array()},
                {"sozdavaemye", J::array()},
                {"plohoy_klyuch", J::array()},
                {"ya", {{"first_name", "Пётр"}, {"usernames", {{"active_usernames", J::array({"petr"})}}}}}};
        klienty.clear();
        vyhod.clear();
        voshli.clear();
        na_papke.clear();
        zhurnal = {{"zaprosy", J::array()}, {"poryadok", J::array()}, {"max_na_papke", 0},
                   {"lock_oshibki", 0},     {"sozdano", 0},           {"pozdnie", 0}};
    }

    void vydat(int klient, J j, int ms = 0) {
        j["@client_id"] = klient;
        vyhod.push_back({Clock::now() + std::chrono::milliseconds(ms), n++, klient, std::move(j)});
        cv.notify_all();
    }

    void sostoyanie(int id, const std::string& s, int ms = 0) {
        klienty[id].vhod = s;
        vydat(id, {{"@type", "updateAuthorizationState"}, {"authorization_state", {{"@type", s}}}}, ms);
    }

    void otvet(int id, const J& z, J o) {
        if (z.contains("@extra")) o["@extra"] = z["@extra"];
        std::string t = z.value("@type", "");
        J r = nast["otvety"].value(t, J::object());
        std::string rezhim = r.value("rezhim", "srazu");
        if (rezhim == "nikogda") return;
        if (rezhim == "oshibka")
            o = {{"@type", "error"},
                 {"code", r.value("code", 400)},
                 {"message", r.value("message", "BAD")},
                 {"@extra", z.value("@extra", J())}};
        int ms = rezhim == "pozdno" ? r.value("ms", 1000) : 0;
        if (ms) zhurnal["pozdnie"] = zhurnal["pozdnie"].get<int>() + 1;
        vydat(id, o, ms);
    }

    J oshibka(int code, const std::string& m) { return {{"@type", "error"}, {"code", code}, {"message", m}}; }

    J nayti(const char* spisok, long long id) {
        for (auto& o : nast[spisok])
            if (o.value("id", 0LL) == id) return o;
        return nullptr;
    }

    void posle_vhoda(int id) {
        for (auto& u : nast["polzovateli"]) vydat(id, {{"@type", "updateUser"}, {"user", u}});
        for (auto& c : nast["chaty"]) vydat(id, {{"@type", "updateNewChat"}, {"chat", c}});
        for (auto& o : nast["opcii"]) vydat(id, o);
    }

    void obrabotat(int id, const J& z) {
        Klient& k = klienty[id];
        std::string t = z.value("@type", "");
        zhurnal["zaprosy"].push_back({{"klient", id}, {"@type", t}, {"papka", k.papka}});
        zhurnal["poryadok"].push_back("send:" + t);
        if (!k.razbuzhen) {
            k.razbuzhen = true;
            sostoyanie(id, "authorizationStateWaitTdlibParameters");
        }
        if (t == "getOption") {
            otvet(id, z, {{"@type", "optionValueString"}, {"value", nast["versiya"]}});
        } else if (t == "setTdlibParameters") {
            std::string p = z.value("database_directory", "");
            if (na_papke[p] > 0) {
                zhurnal["lock_oshibki"] = zhurnal["lock_oshibki"].get<int>() + 1;
                otvet(id, z,
                      oshibka(400, "Can't lock file \"" + p +
                                       "/td.binlog\", because it is already in use by current program"));
                return;
            }
            for (auto it = nast["plohoy_klyuch"].begin(); it != nast["plohoy_klyuch"].end(); ++it)
                if (*it == p) {
                    nast["plohoy_klyuch"].erase(it);
                    otvet(id, z, oshibka(401, "Wrong database encryption key"));
                    return;
                }
            k.papka = p;
            k.otkryt = true;
            int& n = na_papke[p];
            ++n;
            if (n > zhurnal["max_na_papke"].get<int>()) zhurnal["max_na_papke"] = n;
            otvet(id, z, {{"@type", "ok"}});
            for (auto& s : nast["svyaz"])
                vydat(id, {{"@type", "updateConnectionState"}, {"state", {{"@type", s}}}});
            if (voshli.count(p)) {
                posle_vhoda(id);
                sostoyanie(id, "authorizationStateReady");
            } else {
                sostoyanie(id, "authorizationStateWaitPhoneNumber");
            }
        } else if (t == "setAuthenticationPhoneNumber") {
            otvet(id, z, {{"@type", "ok"}});
            sostoyanie(id, "authorizationStateWaitCode");
        } else if (t == "checkAuthenticationCode") {
            if (z.value("code", "") != nast["kod"]) return otvet(id, z, oshibka(400, "PHONE_CODE_INVALID"));
            otvet(id, z, {{"@type", "ok"}});
            if (nast["dvuhetapnyy"].get<bool>()) return sostoyanie(id, "authorizationStateWaitPassword");
            voshli.insert(k.papka);
            sostoyanie(id, "authorizationStateReady");
        } else if (t == "checkAuthenticationPassword") {
            if (z.value("password", "") != nast["parol"])
                return otvet(id, z, oshibka(400, "PASSWORD_HASH_INVALID"));
            otvet(id, z, {{"@type", "ok"}});
            voshli.insert(k.papka);
            sostoyanie(id, "authorizationStateReady");
        } else if (t == "getMe") {
            J ya = nast["ya"];
            ya["@type"] = "user";
            otvet(id, z, ya);
        } else if (t == "getChat") {
            J c = nayti("chaty", z.value("chat_id", 0LL));
            otvet(id, z, c.is_null() ? oshibka(400, "Chat not found") : c);
        } else if (t == "getUser") {
            J u = nayti("polzovateli", z.value("user_id", 0LL));
            otvet(id, z, u.is_null() ? oshibka(404, "User not found") : u);
        } else if (t == "createPrivateChat" || t == "createBasicGroupChat" || t == "createSupergroupChat") {
            long long cid = t == "createPrivateChat" ? z.value("user_id", 0LL)
                            : t == "createBasicGroupChat"
                                ? -z.value("basic_group_id", 0LL)
                                : -1'000'000'000'000LL - z.value("supergroup_id", 0LL);
            J c = nullptr;
            for (auto& o : nast["sozdavaemye"])
                if (o.value("id", 0LL) == cid) c = o;
            otvet(id, z, c.is_null() ? oshibka(400, "Chat not found") : c);
        } else if (t == "sendMessage") {
            long long mid = sleduyushchee_soobshchenie++;
            J m = {{"@type", "message"},
                   {"id", mid},
                   {"chat_id", z.value("chat_id", 0LL)},
                   {"sending_state", {{"@type", "messageSendingStatePending"}}}};
            otvet(id, z, m);
            std::string o = nast["otpravka"];
            int ms = nast["otpravka_ms"];
            J nov = m;
            nov["id"] = mid + 1'000'000;
            nov.erase("sending_state");
            if (o == "uspeh")
                vydat(id,
                      {{"@type", "updateMessageSendSucceeded"}, {"message", nov}, {"old_message_id", mid}},
                      ms);
            else if (o == "oshibka")
                vydat(id,
                      {{"@type", "updateMessageSendFailed"},
                       {"message", nov},
                       {"old_message_id", mid},
                       {"error", {{"@type", "error"}, {"code", 403}, {"message", "CHAT_WRITE_FORBIDDEN"}}}},
                      ms);
        } else if (t == "close") {
            otvet(id, z, {{"@type", "ok"}});
            sostoyanie(id, "authorizationStateClosing");
            sostoyanie(id, "authorizationStateClosed", nast["zakrytie_ms"].get<int>());
        } else {
            otvet(id, z, {{"@type", "ok"}});
        }
    }
};

Mir& mir() {
    static Mir* m = new Mir();
    return *m;
}

thread_local std::string otvet_stroka;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int td_create_client_id() {
    auto& m = mir();
    std::lock_guard lock(m.mu);
    int id = m.sleduyushchiy_id++;
    m.klienty[id];
    m.zhurnal["sozdano"] = m.zhurnal["sozdano"].get<int>() + 1;
    m.zhurnal["poryadok"].push_back("create");
    return id;
}

__attribute__((visibility("default"))) void td_send(int client_id, const char* request) {
    auto& m = mir();
    J z = J::parse(request, nullptr, false);
    std::lock_guard lock(m.mu);
    if (z.is_discarded()) {
        m.zhurnal["poryadok"].push_back("send:nerazobran");
        return;
    }
    m.obrabotat(client_id, z);
}

#ifndef LAD_PODDELKA_BEZ_RECEIVE
__attribute__((visibility("default"))) const char* td_receive(double timeout) {
    auto& m = mir();
    std::unique_lock lock(m.mu);
    auto srok =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
        auto now = Clock::now();
        auto best = m.vyhod.end();
        for (auto it = m.vyhod.begin(); it != m.vyhod.end(); ++it)
            if (it->kogda <= now && (best == m.vyhod.end() || it->kogda < best->kogda ||
                                     (it->kogda == best->kogda && it->n < best->n)))
                best = it;
        if (best != m.vyhod.end()) {
            J j = std::move(best->j);
            int id = best->klient;
            m.vyhod.erase(best);
            std::string t = j.value("@type", "");
            if (t == "updateAuthorizationState" &&
                j["authorization_state"].value("@type", "") == "authorizationStateClosed") {
                Klient& k = m.klienty[id];
                if (k.otkryt) {
                    k.otkryt = false;
                    --m.na_papke[k.papka];
                }
            }
            otvet_stroka = j.dump();
            return otvet_stroka.c_str();
        }
        auto blizh = srok;
        for (auto& v : m.vyhod) blizh = std::min(blizh, v.kogda);
        if (now >= srok) return nullptr;
        m.cv.wait_until(lock, blizh);
    }
}
#endif

__attribute__((visibility("default"))) const char* td_execute(const char* request) {
    auto& m = mir();
    J z = J::parse(request, nullptr, false);
    std::lock_guard lock(m.mu);
    std::string t = z.is_object() ? z.value("@type", "") : "";
    m.zhurnal["poryadok"].push_back("execute:" + t);
    J o = {{"@type", "ok"}};
    if (t == "getOption") o = {{"@type", "optionValueString"}, {"value", m.nast["versiya"]}};
    otvet_stroka = o.dump();
    return otvet_stroka.c_str();
}

__attribute__((visibility("default"))) void td_set_log_message_callback(int max_level,
                                                                        void (*cb)(int, const char*)) {
    auto& m = mir();
    std::lock_guard lock(m.mu);
    m.log_cb = cb;
    m.zhurnal["poryadok"].push_back("log_callback:" + std::to_string(max_level));
}

// Управление: {"cmd": "sbros" | "nastroit" | "update" | "zhurnal" | "log" | "voshli", ...}.
__attribute__((visibility("default"))) const char* fake_td(const char* komanda) {
    auto& m = mir();
    J k = J::parse(komanda);
    void (*cb)(int, const char*) = nullptr;
    std::string soobshchenie;
    {
        std::lock_guard lock(m.mu);
        std::string c = k.value("cmd", "");
        J o = {{"@type", "ok"}};
        if (c == "sbros") {
            m.sbros();
        } else if (c == "nastroit") {
            for (auto& [kl, v] : k["nast"].items()) m.nast[kl] = v;
        } else if (c == "voshli") {
            m.voshli.insert(k.value("papka", ""));
        } else if (c == "update") {
            // Обновление каждому открытому клиенту (или одному).
            int ms = k.value("ms", 0);
            for (auto& [id, kl] : m.klienty)
                if (kl.otkryt && (!k.contains("klient") || k["klient"] == id)) m.vydat(id, k["update"], ms);
        } else if (c == "zhurnal") {
            o = m.zhurnal;
            J na = J::object();
            for (auto& [p, n] : m.na_papke) na[p] = n;
            o["na_papke"] = na;
        } else if (c == "log") {
            cb = m.log_cb;
            soobshchenie = k.value("text", "");
        }
        otvet_stroka = o.dump();
    }
    if (cb) cb(1, soobshchenie.c_str());
    return otvet_stroka.c_str();
}

}  // extern "C"
