#include "messaging/telegram_chtenie.h"

#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "messaging/sessiya.h"
#include "messaging/sessiya_fayly.h"
#include "messaging/tdjson.h"
#include "text/text.h"

#ifndef LAD_SAYT_DOMEN
#define LAD_SAYT_DOMEN "ladoslov.example"
#endif

namespace lad {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tg::Ms;
using tg::TdJ;

namespace {

using Clock = std::chrono::steady_clock;

// Служебные чаты Телеграма (коды входа) — до того как клиент назовёт свои.
constexpr long long SLUZHEBNYE_UVEDOMLENIYA = 777000;
constexpr long long BOT_KODOV = 489000;

// Как часто работник смотрит, на связи ли клиент.
constexpr std::chrono::milliseconds OPROS_SVYAZI{500};

std::string obrezat(const std::string& s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}

std::string malymi(const std::string& s) {
    return text::to_utf8(text::to_lower(text::from_utf8(s)));
}

std::string tekst_zapisi(const Json& e) {
    if (e.is_string()) return e.get<std::string>();
    if (e.is_null()) return "None";
    return e.dump();
}

std::string rezhim(const Config* cfg) {
    if (!cfg || !cfg->contains("tg_rezhim")) return TOLKO_LICHNYE;
    Json r = cfg->get("tg_rezhim");
    return r.is_string() ? r.get<std::string>() : tekst_zapisi(r);
}

Json spisok(const Config* cfg) {
    Json s = cfg ? cfg->get("tg_spisok") : Json();
    if (s.is_null()) return Json::array();
    if (!s.is_array()) return Json::array({s});
    return s;
}

// Первое правило, по которому сообщение не читается; пусто — читается.
std::optional<std::string> otkaz(const Config* cfg, bool out, bool is_private, bool is_channel,
                                 std::optional<long long> chat_id, const std::string& imya, bool bot,
                                 bool sluzhebnyy) {
    if (out) return "это моё собственное сообщение";
    if (sluzhebnyy) return "служебное сообщение Телеграма (коды входа)";
    std::string r = rezhim(cfg);
    if (r == SPISOK) {
        Json s = spisok(cfg);
        if (s.empty()) return "режим «список», а список пуст";
        std::string k = chat_id ? std::to_string(*chat_id) : "";
        std::string n = malymi(imya);
        for (const auto& e : s) {
            std::string v = malymi(obrezat(tekst_zapisi(e)));
            if (v.empty()) continue;
            if (v == k || n.find(v) != std::string::npos) return std::nullopt;
        }
        std::string tam;
        for (std::size_t i = 0; i < s.size() && i < 5; ++i) tam += (i ? ", " : "") + tekst_zapisi(s[i]);
        return "нет в списке (там: " + tam + ")";
    }
    if (r == TOLKO_LICHNYE) {
        if (!is_private) return "это группа, а читаю только личные";
        if (bot) return "это БОТ, а читаю только живых людей";
    }
    if (is_channel) return "это канал — в них поток новостей";
    return std::nullopt;
}

std::string prosit_voyti() {
    return "Телеграм просит войти. Настройки, вкладка «Телеграм», кнопка «Войти в Телеграм».";
}

long long chislo(const TdJ& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_string()) {
        long long x = 0;
        const std::string& s = v.get_ref<const std::string&>();
        std::from_chars(s.data(), s.data() + s.size(), x);
        return x;
    }
    return 0;
}

std::string stroka(const TdJ& o, const char* k) {
    if (!o.is_object()) return {};
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string tip(const TdJ& o) {
    return stroka(o, "@type");
}

long long razobrat_api_id(const std::string& s) {
    long long x = 0;
    std::string t = obrezat(s);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || x <= 0 || x > 0x7fffffff)
        throw std::runtime_error("ключ tg_api_id — не целое число");
    return x;
}

// Имя пользователя TDLib; ник — первый из действующих.
TgKto kto_iz_polzovatelya(const TdJ& u) {
    TgKto k;
    k.first_name = stroka(u, "first_name");
    k.last_name = stroka(u, "last_name");
    const TdJ& un = u.value("usernames", TdJ::object());
    if (un.is_object() && un.contains("active_usernames") && un["active_usernames"].is_array() &&
        !un["active_usernames"].empty() && un["active_usernames"][0].is_string())
        k.username = un["active_usernames"][0].get<std::string>();
    k.bot = tip(u.value("type", TdJ::object())) == "userTypeBot";
    return k;
}

// Ожидание итога одной отправки.
struct ItogOtpravki {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<TgItog> itog;
    void zadat(TgItog i) {
        std::lock_guard lock(mu);
        if (!itog) itog = std::move(i);
        cv.notify_all();
    }
    std::optional<TgItog> zhdat(Clock::time_point srok) {
        std::unique_lock lock(mu);
        cv.wait_until(lock, srok, [&] { return itog.has_value(); });
        return itog;
    }
};

TgItog ne_otpravilos(const std::string& oshibka) {
    return {false, "Не отправилось: " + cut_text(oshibka, 140)};
}

// Клиент TDLib на папке сессии со всем, что он узнал: состояние входа и
// связи, имена пользователей и чатов, служебные чаты, ждущие отправки.
class KlientSessii {
  public:
    KlientSessii(std::shared_ptr<tg::TdJson> lib, fs::path papka, long long api_id, std::string api_hash,
                 const TgLimity& lim)
        : lib_(std::move(lib)),
          papka_(std::move(papka)),
          api_id_(api_id),
          api_hash_(std::move(api_hash)),
          lim_(lim) {
        tg::podgotovit_papku(papka_);
        klyuch_ = tg::klyuch_sessii(papka_);
        k_ = lib_->novyy_klient();
        // Первый запрос будит клиента: он сам скажет, что ждёт параметров.
        k_->poslat({{"@type", "getOption"}, {"name", "version"}});
    }
    ~KlientSessii() { provalit_otpravki("соединение закрылось"); }

    tg::TdKlient& k() { return *k_; }
    const std::string& vhod() const { return vhod_; }
    bool avtorizovan() const { return vhod_ == "authorizationStateReady"; }
    bool svyaz() const { return svyaz_ == "connectionStateReady" || svyaz_ == "connectionStateUpdating"; }
    bool zakryt_() const { return vhod_ == "authorizationStateClosed"; }
    // Вход нужен: клиент ждёт телефон, код или другое от пользователя.
    bool zhdyot_polzovatelya() const {
        return vhod_.rfind("authorizationStateWait", 0) == 0 &&
               vhod_ != "authorizationStateWaitTdlibParameters";
    }

    // Разбирает обновление (после — то же видит владелец цикла).
    void obrabotat(const TdJ& u) {
        std::string t = tip(u);
        if (t == "updateAuthorizationState") {
            vhod_ = tip(u.value("authorization_state", TdJ::object()));
            if (vhod_ == "authorizationStateWaitTdlibParameters") parametry();
        } else if (t == "updateConnectionState") {
            svyaz_ = tip(u.value("state", TdJ::object()));
        } else if (t == "updateUser") {
            zapomnit_polzovatelya(u.value("user", TdJ::object()));
        } else if (t == "updateNewChat") {
            zapomnit_chat(u.value("chat", TdJ::object()));
        } else if (t == "updateChatTitle") {
            auto it = chaty_.find(chislo(u.value("chat_id", TdJ())));
            if (it != chaty_.end()) it->second.kto.title = stroka(u, "title");
        } else if (t == "updateOption") {
            std::string n = stroka(u, "name");
            long long v = chislo(u.value("value", TdJ::object()).value("value", TdJ()));
            if (n == "telegram_service_notifications_chat_id" && v) sluzh_uvedomleniya_ = v;
            if (n == "verification_codes_bot_chat_id" && v) sluzh_bot_ = v;
        } else if (t == "updateMessageSendSucceeded" || t == "updateMessageSendFailed") {
            long long staryy = chislo(u.value("old_message_id", TdJ()));
            auto it = otpravki_.find(staryy);
            if (it == otpravki_.end()) return;
            auto o = it->second;
            otpravki_.erase(it);
            if (t == "updateMessageSendSucceeded") {
                o.first->zadat({true, "Отправлено " + o.second + "."});
            } else {
                TdJ e = u.value("error", TdJ::object());
                std::string m = stroka(e, "message");
                if (m.empty()) m = stroka(u, "error_message");
                o.first->zadat(ne_otpravilos(m.empty() ? std::string("Телеграм не принял сообщение") : m));
            }
        }
    }

    // Крутит очередь до условия или срока; работы исполняет. na_sobytie —
    // что ещё сделать с обновлением. true — условие выполнено.
    template <class F>
    bool krutit(Clock::time_point srok, F uslovie, const std::function<void(const TdJ&)>& na_sobytie = {}) {
        while (!uslovie()) {
            auto ost = std::chrono::duration_cast<Ms>(srok - Clock::now());
            if (ost <= 0ms) return false;
            auto s = k_->sleduyushchee(std::min<Ms>(ost, 500ms));
            if (!s) continue;
            if (s->zadacha) {
                s->zadacha();
                continue;
            }
            obrabotat(s->update);
            if (na_sobytie) na_sobytie(s->update);
        }
        return true;
    }

    // Ждёт, пока станет ясно, вошли ли: true — вошли, false — просит входа.
    bool zhdat_vhoda(Clock::time_point srok, Ms limit) {
        if (!krutit(srok, [&] { return avtorizovan() || zhdyot_polzovatelya() || zakryt_(); }))
            throw tg::TdNeOtvetil(limit);
        if (zakryt_()) throw std::runtime_error("клиент Телеграма закрылся");
        return avtorizovan();
    }

    // Закрывает клиента и ждёт authorizationStateClosed.
    void zakryt() {
        if (zakryt_() || zakryvaetsya_) return;
        zakryvaetsya_ = true;
        provalit_otpravki("соединение закрылось");
        k_->poslat({{"@type", "close"}});
        if (!krutit(Clock::now() + lim_.zakrytie, [&] { return zakryt_(); }))
            log("Телеграм: клиент не закрылся за", lim_.zakrytie.count() / 1000, "с");
    }

    bool sluzhebnyy(long long chat_id) const {
        return chat_id == sluzh_uvedomleniya_ || chat_id == sluzh_bot_;
    }

    struct Chat {
        TgKto kto;
        std::string vid;  // @type типа чата
        long long user_id = 0;
    };

    const TgKto* polzovatel(long long id, bool sprosit) {
        auto it = polzovateli_.find(id);
        if (it == polzovateli_.end() && sprosit) {
            zapomnit_polzovatelya(k_->zapros({{"@type", "getUser"}, {"user_id", id}}, lim_.zapros));
            it = polzovateli_.find(id);
        }
        return it == polzovateli_.end() ? nullptr : &it->second;
    }

    const Chat* chat(long long id, bool sprosit) {
        auto it = chaty_.find(id);
        if (it == chaty_.end() && sprosit) {
            zapomnit_chat(k_->zapros({{"@type", "getChat"}, {"chat_id", id}}, lim_.zapros));
            it = chaty_.find(id);
        }
        return it == chaty_.end() ? nullptr : &it->second;
    }

    // Свежий клиент чата может не знать: getChat, а на «Chat not found» —
    // создать его по диапазону номера.
    const Chat& uznat_chat(long long id) {
        try {
            return *chat(id, true);
        } catch (const tg::TdOshibka& e) {
            if (std::string(e.what()).find("Chat not found") == std::string::npos) throw;
        }
        constexpr long long GRAN = 1'000'000'000'000LL;
        TdJ z;
        if (id > 0)
            z = {{"@type", "createPrivateChat"}, {"user_id", id}, {"force", false}};
        else if (id > -GRAN)
            z = {{"@type", "createBasicGroupChat"}, {"basic_group_id", -id}, {"force", false}};
        else
            z = {{"@type", "createSupergroupChat"}, {"supergroup_id", -id - GRAN}, {"force", false}};
        zapomnit_chat(k_->zapros(z, lim_.zapros));
        auto it = chaty_.find(id);
        if (it == chaty_.end()) throw std::runtime_error("чат не найден");
        return it->second;
    }

    // Имя адресата: личный чат — его пользователь. Не узнали: запасной путь
    // шлёт «адресату», живой — не отправляет (ошибка летит наверх).
    std::string imya_adresata(long long chat_id, bool zapasnoy) {
        try {
            const Chat& c = uznat_chat(chat_id);
            const TgKto* u = c.vid == "chatTypePrivate" ? polzovatel(c.user_id, true) : nullptr;
            return u ? kto_napisal(u, &c.kto) : kto_napisal(&c.kto, &c.kto);
        } catch (const std::exception& e) {
            if (!zapasnoy) throw;
            log("Телеграм: адресат не нашёлся:", cut_text(e.what(), 140));
            return "адресату";
        }
    }

    // Отправляет текст; итог придёт обновлением (ждёт владелец цикла).
    std::shared_ptr<ItogOtpravki> otpravit(long long chat_id, const std::string& text, bool zapasnoy) {
        auto o = std::make_shared<ItogOtpravki>();
        std::string imya = imya_adresata(chat_id, zapasnoy);
        TdJ z = {{"@type", "sendMessage"},
                 {"chat_id", chat_id},
                 {"input_message_content",
                  {{"@type", "inputMessageText"}, {"text", {{"@type", "formattedText"}, {"text", text}}}}}};
        TdJ m = k_->zapros(z, lim_.otpravka);
        std::string sost = tip(m.value("sending_state", TdJ::object()));
        if (sost == "messageSendingStateFailed") {
            TdJ e = m["sending_state"].value("error", TdJ::object());
            o->zadat(ne_otpravilos(stroka(e, "message")));
        } else if (sost.empty()) {
            o->zadat({true, "Отправлено " + imya + "."});  // уже на сервере
        } else {
            otpravki_[chislo(m.value("id", TdJ()))] = {o, imya};
        }
        return o;
    }

  private:
    void parametry() {
        TdJ z = {{"@type", "setTdlibParameters"},
                 {"use_test_dc", false},
                 {"database_directory", tg::v_utf8(papka_)},
                 {"files_directory", tg::v_utf8(papka_ / "files")},
                 {"database_encryption_key", klyuch_},
                 {"use_file_database", false},
                 {"use_chat_info_database", true},
                 {"use_message_database", false},
                 {"use_secret_chats", false},
                 {"api_id", api_id_},
                 {"api_hash", api_hash_},
                 {"system_language_code", "ru"},
                 {"device_model", APP_NAME},
                 {"system_version", ""},
                 {"application_version", APP_VERSION}};
        try {
            k_->zapros(z, lim_.zapros);
        } catch (const tg::TdOshibka& e) {
            if (e.code != 401 && std::string(e.what()).find("encryption key") == std::string::npos) throw;
            // База не открывается нашим ключом: откладываем её, вход заново.
            log("Телеграм: база сессии не открылась ключом:", cut_text(e.what(), 120));
            tg::otlozhit_plohuyu(papka_);
            tg::podgotovit_papku(papka_);
            k_->zapros(z, lim_.zapros);
        }
    }

    void zapomnit_polzovatelya(const TdJ& u) {
        if (u.is_object()) polzovateli_[chislo(u.value("id", TdJ()))] = kto_iz_polzovatelya(u);
    }

    void zapomnit_chat(const TdJ& c) {
        if (!c.is_object()) return;
        Chat ch;
        ch.kto.title = stroka(c, "title");
        TdJ t = c.value("type", TdJ::object());
        ch.vid = tip(t);
        ch.user_id = chislo(t.value("user_id", TdJ()));
        chaty_[chislo(c.value("id", TdJ()))] = ch;
    }

    void provalit_otpravki(const std::string& pochemu) {
        for (auto& [id, o] : otpravki_) o.first->zadat(ne_otpravilos(pochemu));
        otpravki_.clear();
    }

    std::shared_ptr<tg::TdJson> lib_;
    fs::path papka_;
    long long api_id_;
    std::string api_hash_;
    std::string klyuch_;
    TgLimity lim_;
    std::unique_ptr<tg::TdKlient> k_;
    std::string vhod_, svyaz_;
    bool zakryvaetsya_ = false;
    long long sluzh_uvedomleniya_ = SLUZHEBNYE_UVEDOMLENIYA;
    long long sluzh_bot_ = BOT_KODOV;
    std::map<long long, TgKto> polzovateli_;
    std::map<long long, Chat> chaty_;
    std::map<long long, std::pair<std::shared_ptr<ItogOtpravki>, std::string>> otpravki_;
};

fs::path put_tdjson() {
    auto& s = tg_sreda();
    return s.tdjson.empty() ? _papka_ryadom("tdlib") / tg::TDJSON_IMYA : s.tdjson;
}

std::string net_biblioteki() {
    return "Библиотека Телеграма не загрузилась — переустановите программу.";
}

// Временный клиент (отправка, вход) на папке: ждёт закрытия прежнего, но
// не ждёт живого вошедшего клиента и идущего входа — пусто, держатель в vid.
std::unique_ptr<tg::Zanyatie> zanyat_papku(const fs::path& ps, tg::Rol rol, Ms limit, tg::Derzhatel& vid) {
    return tg::Papki::vse().zanyat(
        ps, rol, nullptr, limit,
        [](const tg::Derzhatel& d) {
            return (d.rol == tg::Rol::SLUSHAET && d.avtorizovan && !d.zakryvaetsya) ||
                   d.rol == tg::Rol::VHODIT;
        },
        &vid);
}

std::shared_ptr<tg::TdJson> zagruzit() {
    return tg::TdJson::zagruzit(fs::absolute(put_tdjson()));
}

}  // namespace

TgSreda& tg_sreda() {
    static TgSreda s;
    return s;
}

std::string kto_napisal(const TgKto* sender, const TgKto* chat) {
    if (sender) {
        std::string imya = sender->first_name.empty() ? sender->title : sender->first_name;
        if (!imya.empty()) {
            if (!sender->last_name.empty()) return obrezat(imya + " " + sender->last_name);
            return imya;
        }
        if (!sender->username.empty()) return "@" + sender->username;
    }
    if (chat && !chat->title.empty()) return chat->title;
    return "неизвестно кто";
}

bool nado_chitat(const Config* cfg, bool out, bool is_private, bool is_channel,
                 std::optional<long long> chat_id, const std::string& imya, bool bot, bool sluzhebnyy) {
    return !otkaz(cfg, out, is_private, is_channel, chat_id, imya, bot, sluzhebnyy);
}

std::string pochemu_ne_chitaem(const Config* cfg, bool out, bool is_private, bool is_channel,
                               std::optional<long long> chat_id, const std::string& imya, bool bot,
                               bool sluzhebnyy) {
    return otkaz(cfg, out, is_private, is_channel, chat_id, imya, bot, sluzhebnyy)
        .value_or("непонятно почему");
}

// ---------------------------------------------------------------- соединение

// Один запуск работника. Работник трогает общие поля, только пока его
// запуск текущий: конец старого не попадает в новый.
struct Progon {
    std::uint64_t nomer = 0;
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    bool gotov = false;   // сигнал готовности
    bool vyshel = false;  // цикл кончился: контроллер больше не зовётся
    bool zakonchen = false;          // работник закрыл клиента и ушёл
    KlientSessii* klient = nullptr;  // под mu; живёт, пока работник не ушёл

    void zadat(bool Progon::*pole) {
        std::lock_guard lock(mu);
        this->*pole = true;
        cv.notify_all();
    }
    bool zhdat(bool Progon::*pole, Ms limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return this->*pole; });
    }
};

struct TelegramChtenie::Obshchee {
    std::atomic<bool> active{false};
    std::atomic<bool> na_svyazi{false};
    std::atomic<long long> posledniy_chat{0};
    mutable std::mutex mu;  // oshibka, tekushchiy, nomer
    std::string oshibka;
    std::uint64_t nomer = 0;
    std::shared_ptr<Progon> tekushchiy;

    // Под замком: этот ли запуск текущий.
    template <class F>
    void esli_tekushchiy(const Progon& p, F f) {
        std::lock_guard lock(mu);
        if (nomer == p.nomer) f();
    }
};

namespace {

struct Ostanovlen {};

// Будит цикл работника: он сам увидит остановку и закроет клиента.
void razbudit(Progon& p) {
    std::lock_guard lock(p.mu);
    if (p.klient) p.klient->k().postavit([] {});
}

void rabotnik(std::shared_ptr<TelegramChtenie::Obshchee> s, std::shared_ptr<Progon> p, TgLink& app,
              std::string api_id_tekst, std::string api_hash) {
    const TgLimity lim = tg_sreda().limity;
    auto oshibka = [&](const std::string& t) { s->esli_tekushchiy(*p, [&] { s->oshibka = t; }); };
    std::unique_ptr<tg::Zanyatie> zanyatie;
    std::unique_ptr<KlientSessii> ks;
    try {
        std::shared_ptr<tg::TdJson> lib;
        try {
            lib = zagruzit();
        } catch (const tg::TdNeZagruzilas& e) {
            app.log_tg("библиотека не загрузилась: " + cut_text(e.what(), 200));
            oshibka(net_biblioteki());
            throw;
        }
        long long api_id = razobrat_api_id(api_id_tekst);
        fs::path papka = tg::papka_sessii(app.tg_papka());
        // Прежний клиент на этой папке ещё закрывается — ждём его.
        zanyatie = tg::Papki::vse().zanyat(papka, tg::Rol::SLUSHAET, s.get(), lim.staryy,
                                           [](const tg::Derzhatel&) { return false; });
        if (!zanyatie) throw std::runtime_error("сессия занята другим подключением");
        if (p->stop) throw Ostanovlen{};
        ks = std::make_unique<KlientSessii>(lib, papka, api_id, api_hash, lim);
        {
            std::lock_guard lock(p->mu);
            p->klient = ks.get();
        }

        bool avtorizovan = false, ustanovlena = false;
        auto na_sobytie = [&](const TdJ& u) {
            std::string t = tip(u);
            if (!avtorizovan && ks->avtorizovan()) {
                avtorizovan = true;
                zanyatie->avtorizovan(true);
            }
            if (!ustanovlena && ks->avtorizovan() && ks->svyaz()) {
                ustanovlena = true;
                // Строка журнала — до сигнала: start() вернётся уже после неё.
                app.log_tg("связь с Телеграмом установлена");
                s->esli_tekushchiy(*p, [&] { s->na_svyazi = true; });
                p->zadat(&Progon::gotov);
            }
            if (t == "updateNewMessage") {
                try {
                    bool tekushchiy = false;
                    s->esli_tekushchiy(*p, [&] { tekushchiy = s->active.load(); });
                    if (!tekushchiy || p->stop) return;
                    const TdJ& m = u.at("message");
                    const TdJ& c = m.value("content", TdJ::object());
                    std::string text = tip(c) == "messageText"
                                           ? stroka(c.value("text", TdJ::object()), "text")
                                           : stroka(c.value("caption", TdJ::object()), "text");
                    text = obrezat(text);
                    if (text.empty()) return;
                    long long chat_id = chislo(m.value("chat_id", TdJ()));
                    const auto* chat = ks->chat(chat_id, true);
                    const TdJ& snd = m.value("sender_id", TdJ::object());
                    const TgKto* sender = nullptr;
                    if (tip(snd) == "messageSenderUser")
                        sender = ks->polzovatel(chislo(snd.value("user_id", TdJ())), true);
                    else if (tip(snd) == "messageSenderChat")
                        if (auto* sc = ks->chat(chislo(snd.value("chat_id", TdJ())), true)) sender = &sc->kto;
                    std::string imya = kto_napisal(sender, chat ? &chat->kto : nullptr);
                    bool bot = sender && sender->bot;
                    bool out = m.value("is_outgoing", false);
                    bool lichnyy = chat && chat->vid == "chatTypePrivate";
                    bool kanal = chat && chat->vid == "chatTypeSupergroup";
                    bool sluzh = ks->sluzhebnyy(chat_id);
                    if (auto pochemu = otkaz(app.cfg(), out, lichnyy, kanal, chat_id, imya, bot, sluzh)) {
                        app.log_tg("НЕ читаю от " + lad::quoted(imya) + ": " + *pochemu);
                        return;
                    }
                    s->posledniy_chat = chat_id;
                    app.tg_prishlo_soobshchenie(imya, text, chat_id);
                } catch (const std::exception& e) {
                    app.log_tg("Сообщение не прочиталось: " + cut_text(e.what(), 200));
                }
            }
        };

        // Вход и связь; потом — наблюдение за связью до остановки: раз в
        // 0,5 с смотрим, на связи ли клиент (TDLib переподключается сама), и
        // сообщаем только смену — потерю и восстановление по разу.
        bool prosit = false;
        auto konets = [&] {
            if (p->stop) return true;
            if (ks->zhdyot_polzovatelya() || ks->zakryt_()) return prosit = true;
            return false;
        };
        bool poteryana = false;
        auto opros = Clock::now();
        while (!konets()) {
            opros += OPROS_SVYAZI;
            if (ks->krutit(opros, konets, na_sobytie)) break;
            opros = std::max(opros, Clock::now() - OPROS_SVYAZI);
            if (!ustanovlena || p->stop || !s->active) continue;
            bool est = ks->svyaz();
            if (!est && !poteryana) {
                poteryana = true;
                s->esli_tekushchiy(*p, [&] { s->na_svyazi = false; });
                app.log_tg("СВЯЗЬ С ТЕЛЕГРАМОМ ПОТЕРЯНА");
                app.notify("Телеграм отключился — сообщения не читаются");
            } else if (est && poteryana) {
                poteryana = false;
                s->esli_tekushchiy(*p, [&] { s->na_svyazi = true; });
                app.log_tg("связь с Телеграмом восстановилась");
                app.notify("Телеграм снова на связи");
            }
        }
        if (prosit) {
            if (ks->zakryt_())
                oshibka("Связь с Телеграмом оборвалась: клиент Телеграма закрылся");
            else
                oshibka(prosit_voyti());
        }
    } catch (const Ostanovlen&) {
        // остановили раньше, чем клиент открылся
    } catch (const tg::TdNeZagruzilas&) {
    } catch (const std::exception& e) {
        oshibka("Связь с Телеграмом оборвалась: " + cut_text(e.what(), 120));
    }
    s->esli_tekushchiy(*p, [&] {
        s->active = false;
        s->na_svyazi = false;
    });
    p->zadat(&Progon::vyshel);
    p->zadat(&Progon::gotov);
    {
        std::lock_guard lock(p->mu);
        p->klient = nullptr;
    }
    try {
        if (ks) {
            if (zanyatie) zanyatie->zakryvaetsya();
            ks->zakryt();
        }
    } catch (const std::exception& e) {
        log("Телеграм: клиент закрылся с ошибкой:", cut_text(e.what(), 120));
    }
    ks.reset();
    zanyatie.reset();
    p->zadat(&Progon::zakonchen);
}

}  // namespace

TelegramChtenie::TelegramChtenie(TgLink& app)
    : app_(app),
      s_(std::make_shared<Obshchee>()),
      active(s_->active),
      na_svyazi(s_->na_svyazi),
      posledniy_chat(s_->posledniy_chat) {}

TelegramChtenie::~TelegramChtenie() {
    stop(0);
    // Работник закрывает клиента сам, но контроллер после этого не зовёт.
    std::shared_ptr<Progon> p;
    {
        std::lock_guard lock(s_->mu);
        p = s_->tekushchiy;
    }
    if (p) p->zhdat(&Progon::vyshel, tg_sreda().limity.staryy);
}

std::string TelegramChtenie::oshibka() const {
    std::lock_guard lock(s_->mu);
    return s_->oshibka;
}

bool TelegramChtenie::start() {
    std::error_code ec;
    if (!fs::exists(put_tdjson(), ec)) {
        std::lock_guard lock(s_->mu);
        s_->oshibka = std::string(
                          "Чтение Телеграма работает только после полной переустановки программы: "
                          "скачайте её заново с ") +
                      LAD_SAYT_DOMEN + ". Лёгкое обновление эту возможность не приносит.";
        return false;
    }
    auto cfg = app_.cfg();
    std::string api_id = cfg ? obrezat(tekst_zapisi(cfg->get("tg_api_id"))) : "";
    std::string api_hash = cfg ? obrezat(tekst_zapisi(cfg->get("tg_api_hash"))) : "";
    if (api_id == "None") api_id.clear();
    if (api_hash == "None") api_hash.clear();
    if (api_id.empty() || api_hash.empty()) {
        std::lock_guard lock(s_->mu);
        s_->oshibka =
            "Не заданы ключи Телеграма. Настройки, вкладка «Телеграм» — там написано, где их взять.";
        return false;
    }
    if (active) return true;

    auto p = std::make_shared<Progon>();
    {
        std::lock_guard lock(s_->mu);
        p->nomer = ++s_->nomer;
        s_->tekushchiy = p;
        s_->na_svyazi = false;
        s_->oshibka.clear();
        s_->active = true;
    }
    std::thread(rabotnik, s_, p, std::ref(app_), api_id, api_hash).detach();

    p->zhdat(&Progon::gotov, tg_sreda().limity.start);
    {
        std::lock_guard lock(s_->mu);
        if (s_->nomer == p->nomer && na_svyazi) return true;
        p->stop = true;
        if (s_->nomer == p->nomer) {
            s_->active = false;
            if (s_->oshibka.empty())
                s_->oshibka = "Телеграм не отвечает — проверьте интернет и попробуйте снова.";
        }
    }
    razbudit(*p);
    return false;
}

void TelegramChtenie::stop(double podozhdat) {
    std::shared_ptr<Progon> p;
    {
        std::lock_guard lock(s_->mu);
        s_->active = false;
        s_->na_svyazi = false;
        p = s_->tekushchiy;
    }
    if (!p) return;
    p->stop = true;
    razbudit(*p);
    if (podozhdat > 0) p->zhdat(&Progon::zakonchen, Ms(static_cast<long long>(podozhdat * 1000)));
}

std::optional<TgItog> TelegramChtenie::otpravit_zhivym(long long chat_id, const std::string& text) {
    if (!na_svyazi) return std::nullopt;
    return _otpravit_cherez_klienta(chat_id, text, false);
}

std::optional<TgItog> TelegramChtenie::_otpravit_cherez_klienta(long long chat_id, const std::string& text,
                                                                bool zapasnoy) {
    std::shared_ptr<Progon> p;
    {
        std::lock_guard lock(s_->mu);
        p = s_->tekushchiy;
    }
    if (!p || p->stop) return std::nullopt;
    auto lim = tg_sreda().limity;
    auto srok = Clock::now() + lim.otpravka;
    // Работа в цикле работника: имя адресата и sendMessage; итог придёт
    // обновлением, его ждём здесь. strazh отмечает, что работа отработала
    // или выброшена вместе с очередью.
    struct Rezultat {
        std::shared_ptr<ItogOtpravki> ozhidanie;
        std::optional<TgItog> oshibka;
    };
    auto rez = std::make_shared<Rezultat>();
    auto otrabotala = std::make_shared<ItogOtpravki>();
    struct Strazh {
        std::shared_ptr<ItogOtpravki> g;
        ~Strazh() { g->zadat({true, ""}); }
    };
    {
        auto strazh = std::make_shared<Strazh>();
        strazh->g = otrabotala;
        std::lock_guard lock(p->mu);
        if (!p->klient) return std::nullopt;
        KlientSessii* ks = p->klient;
        ks->k().postavit([ks, chat_id, text, zapasnoy, rez, strazh] {
            try {
                rez->ozhidanie = ks->otpravit(chat_id, text, zapasnoy);
            } catch (const std::exception& e) {
                rez->oshibka = ne_otpravilos(e.what());
            }
        });
    }
    if (!otrabotala->zhdat(srok)) return ne_otpravilos(tg::TdNeOtvetil(lim.otpravka).what());
    if (rez->oshibka) return *rez->oshibka;
    if (!rez->ozhidanie) return ne_otpravilos("соединение закрылось");
    if (auto i = rez->ozhidanie->zhdat(srok)) return *i;
    return ne_otpravilos(tg::TdNeOtvetil(lim.otpravka).what());
}

// ---------------------------------------------------------------- отправка

TgItog otpravit(TgLink& app, std::optional<long long> chat_id, const std::string& text_,
                const fs::path& papka) {
    if (!chat_id || *chat_id == 0) return {false, "Непонятно, кому отвечать: сообщений ещё не было."};
    std::string text = obrezat(text_);
    if (text.empty()) return {false, "Пустой ответ не отправляю."};
    if (TelegramChtenie* t = app.tg())
        if (auto r = t->otpravit_zhivym(*chat_id, text)) return *r;

    const TgLimity lim = tg_sreda().limity;
    try {
        auto cfg = app.cfg();
        long long api_id = razobrat_api_id(cfg ? tekst_zapisi(cfg->get("tg_api_id")) : "");
        std::string api_hash = cfg ? obrezat(tekst_zapisi(cfg->get("tg_api_hash"))) : "";
        fs::path ps = tg::papka_sessii(papka);
        tg::Derzhatel vid;
        auto zan = zanyat_papku(ps, tg::Rol::OTPRAVLYAET, lim.staryy, vid);
        if (!zan) {
            // Папку держит живой клиент — через него; идёт вход — не мешаем.
            if (vid.rol == tg::Rol::SLUSHAET)
                if (TelegramChtenie* t = app.tg())
                    if (auto r = t->_otpravit_cherez_klienta(*chat_id, text, true)) return *r;
            if (vid.rol == tg::Rol::VHODIT) return {false, "Не отправилось: сейчас идёт вход в Телеграм."};
            return ne_otpravilos("сессия занята другим подключением");
        }
        auto lib = zagruzit();
        KlientSessii ks(lib, ps, api_id, api_hash, lim);
        TgItog itog;
        try {
            auto srok = Clock::now() + lim.zapasnoy;
            if (!ks.zhdat_vhoda(srok, lim.zapasnoy)) {
                ks.zakryt();
                return {false, "Телеграм просит войти заново: Настройки → Телеграм."};
            }
            if (!ks.krutit(srok, [&] { return ks.svyaz(); })) throw tg::TdNeOtvetil(lim.zapasnoy);
            auto o = ks.otpravit(*chat_id, text, true);
            auto srok2 = Clock::now() + lim.otpravka;
            ks.krutit(srok2, [&] { return o->zhdat(Clock::now()).has_value(); });
            auto i = o->zhdat(Clock::now());
            itog = i ? *i : ne_otpravilos(tg::TdNeOtvetil(lim.otpravka).what());
        } catch (const std::exception& e) {
            itog = ne_otpravilos(e.what());
        }
        ks.zakryt();
        return itog;
    } catch (const tg::TdNeZagruzilas& e) {
        log("Телеграм: библиотека не загрузилась:", cut_text(e.what(), 200));
        return ne_otpravilos(net_biblioteki());
    } catch (const std::exception& e) {
        return ne_otpravilos(e.what());
    }
}

// ---------------------------------------------------------------- вход

TgItog vhod_v_telegram(const std::string& api_id_tekst, const std::string& api_hash,
                       const std::string& telefon, const fs::path& papka,
                       const std::function<std::optional<std::string>(const std::string&)>& poluchit_kod) {
    const TgLimity lim = tg_sreda().limity;
    auto ne_vyshlo = [](const std::string& e) { return TgItog{false, "Не вышло: " + cut_text(e, 160)}; };
    try {
        long long api_id = razobrat_api_id(api_id_tekst);
        fs::path ps = tg::papka_sessii(papka);
        tg::Derzhatel vid;
        auto zan = zanyat_papku(ps, tg::Rol::VHODIT, lim.vhod, vid);
        if (!zan) {
            if (vid.rol == tg::Rol::SLUSHAET && vid.avtorizovan) return {true, "Уже вошли — всё готово."};
            if (vid.rol == tg::Rol::VHODIT) return ne_vyshlo("вход уже идёт");
            return ne_vyshlo("сессия занята другим подключением");
        }
        auto lib = zagruzit();
        KlientSessii ks(lib, ps, api_id, obrezat(api_hash), lim);
        auto otmena = [&] {
            ks.zakryt();
            return TgItog{false, "Вход отменён."};
        };
        // Ждёт, пока состояние входа сменится с прежнего.
        auto dalshe = [&](const std::string& bylo) {
            if (!ks.krutit(Clock::now() + lim.vhod, [&] { return ks.vhod() != bylo; }))
                throw tg::TdNeOtvetil(lim.vhod);
        };
        TgItog itog;
        try {
            if (ks.zhdat_vhoda(Clock::now() + lim.vhod, lim.vhod)) {
                ks.zakryt();
                return {true, "Уже вошли — всё готово."};
            }
            if (ks.vhod() == "authorizationStateWaitPhoneNumber") {
                ks.k().zapros({{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", obrezat(telefon)}},
                              lim.vhod);
                dalshe("authorizationStateWaitPhoneNumber");
            }
            if (ks.vhod() == "authorizationStateWaitCode") {
                auto kod = poluchit_kod("code");
                if (!kod || obrezat(*kod).empty()) return otmena();
                ks.k().zapros({{"@type", "checkAuthenticationCode"}, {"code", obrezat(*kod)}}, lim.vhod);
                dalshe("authorizationStateWaitCode");
            }
            if (ks.vhod() == "authorizationStateWaitPassword") {
                auto parol = poluchit_kod("password");
                if (!parol || parol->empty()) return otmena();
                ks.k().zapros({{"@type", "checkAuthenticationPassword"}, {"password", *parol}}, lim.vhod);
                dalshe("authorizationStateWaitPassword");
            }
            if (!ks.avtorizovan())
                throw std::runtime_error("Телеграм просит шаг, которого программа не умеет: " + ks.vhod());
            TdJ me = ks.k().zapros({{"@type", "getMe"}}, lim.vhod);
            TgKto kto = kto_iz_polzovatelya(me);
            std::string imya = kto.first_name.empty() ? kto.username : kto.first_name;
            itog = {true, "Вошли как " + imya + "."};
        } catch (const std::exception& e) {
            itog = ne_vyshlo(e.what());
        }
        ks.zakryt();
        return itog;
    } catch (const tg::TdNeZagruzilas& e) {
        log("Телеграм: библиотека не загрузилась:", cut_text(e.what(), 200));
        return ne_vyshlo(net_biblioteki());
    } catch (const std::exception& e) {
        return ne_vyshlo(e.what());
    }
}

}  // namespace lad
