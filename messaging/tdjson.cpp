#include "messaging/tdjson.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "messaging/sessiya_fayly.h"
#include "platform/biblioteka.h"

namespace lad::tg {

namespace fs = std::filesystem;

TdNeOtvetil::TdNeOtvetil(Ms limit)
    : std::runtime_error("Телеграм не ответил за " + std::to_string((limit.count() + 999) / 1000) + " с") {}

std::string td_dump(const TdJ& j) {
    return j.dump(-1, ' ', false, TdJ::error_handler_t::replace);
}

namespace {

// Ответ, которого ждёт один запрос.
struct Ozhidanie {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<TdJ> otvet;
};

struct Ochered {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Sobytie> sobytiya;
};

void priemnik_zhurnala(int uroven, const char* soobshchenie) {
    log("Телеграм: библиотека:", cut_text(soobshchenie ? soobshchenie : "", 200));
}

}  // namespace

struct TdJson::Vnutri {
    std::unique_ptr<platform::Biblioteka> lib;
    int (*create_client_id)() = nullptr;
    void (*send)(int, const char*) = nullptr;
    const char* (*receive)(double) = nullptr;
    const char* (*execute)(const char*) = nullptr;
    void (*set_log_message_callback)(int, void (*)(int, const char*)) = nullptr;
    std::string versiya;

    std::mutex execute_mu;  // ответ td_execute живёт до следующего вызова
    std::mutex mu;
    std::map<std::uint64_t, std::shared_ptr<Ozhidanie>> ozhidayut;
    std::map<int, std::shared_ptr<Ochered>> ocheredi;
    std::atomic<std::uint64_t> sleduyushchiy_extra{1};
    bool priem_idet = false;

    std::shared_ptr<Ochered> ochered(int id) {
        std::lock_guard lock(mu);
        auto it = ocheredi.find(id);
        return it == ocheredi.end() ? nullptr : it->second;
    }

    // Поток приёма: живёт до конца процесса.
    void priem() {
        for (;;) {
            const char* r = receive(1.0);
            if (!r) continue;
            // Разбираем сразу: строка живёт только до следующего вызова.
            TdJ j = TdJ::parse(r, nullptr, false);
            if (j.is_discarded() || !j.is_object()) continue;
            auto ex = j.find("@extra");
            if (ex != j.end()) {
                std::shared_ptr<Ozhidanie> o;
                if (ex->is_number_unsigned()) {
                    std::lock_guard lock(mu);
                    auto it = ozhidayut.find(ex->get<std::uint64_t>());
                    if (it != ozhidayut.end()) {
                        o = it->second;
                        ozhidayut.erase(it);
                    }
                }
                if (o) {
                    std::lock_guard lock(o->mu);
                    o->otvet = std::move(j);
                    o->cv.notify_all();
                }
                continue;  // поздний или чужой ответ выбрасывается
            }
            int id = j.value("@client_id", 0);
            if (auto q = ochered(id)) {
                std::lock_guard lock(q->mu);
                q->sobytiya.push_back({std::move(j), nullptr});
                q->cv.notify_one();
            }
        }
    }
};

TdJson::TdJson(std::unique_ptr<Vnutri> v) : v_(std::move(v)) {}
TdJson::~TdJson() = default;

const std::string& TdJson::versiya() const {
    return v_->versiya;
}

TdJ TdJson::vypolnit(const TdJ& z) {
    std::string s = td_dump(z);
    std::lock_guard lock(v_->execute_mu);
    const char* r = v_->execute(s.c_str());
    if (!r) return TdJ();
    TdJ j = TdJ::parse(r, nullptr, false);
    return j.is_discarded() ? TdJ() : j;
}

std::shared_ptr<TdJson> TdJson::zagruzit(const fs::path& put) {
    static std::mutex mu;
    static std::map<fs::path, std::shared_ptr<TdJson>> zagruzheny;
    std::lock_guard lock(mu);
    if (auto it = zagruzheny.find(put); it != zagruzheny.end()) return it->second;

    auto v = std::make_unique<Vnutri>();
    std::string oshibka;
    v->lib = platform::otkryt_biblioteku(put, oshibka);
    if (!v->lib) throw TdNeZagruzilas("не открылась " + v_utf8(put) + ": " + oshibka);
    auto sym = [&](const char* imya) {
        void* p = v->lib->simvol(imya);
        if (!p) throw TdNeZagruzilas(std::string("в библиотеке нет функции ") + imya);
        return p;
    };
    v->create_client_id = reinterpret_cast<int (*)()>(sym("td_create_client_id"));
    v->send = reinterpret_cast<void (*)(int, const char*)>(sym("td_send"));
    v->receive = reinterpret_cast<const char* (*)(double)>(sym("td_receive"));
    v->execute = reinterpret_cast<const char* (*)(const char*)>(sym("td_execute"));
    v->set_log_message_callback =
        reinterpret_cast<void (*)(int, void (*)(int, const char*))>(sym("td_set_log_message_callback"));

    auto t = std::make_shared<TdJson>(std::move(v));
    // До первого клиента: свой журнал TDLib молчит, ошибки идут к нам.
    t->vypolnit({{"@type", "setLogVerbosityLevel"}, {"new_verbosity_level", 1}});
    t->vypolnit({{"@type", "setLogStream"}, {"log_stream", {{"@type", "logStreamEmpty"}}}});
    t->v_->set_log_message_callback(1, priemnik_zhurnala);

    TdJ ver = t->vypolnit({{"@type", "getOption"}, {"name", "version"}});
    std::string s = ver.is_object() ? ver.value("value", std::string()) : std::string();
    int major = 0, minor = 0;
    if (std::sscanf(s.c_str(), "%d.%d", &major, &minor) != 2 || major < 1 || (major == 1 && minor < 8))
        throw TdNeZagruzilas("версия библиотеки " + (s.empty() ? std::string("не известна") : s) +
                             ", нужна не ниже 1.8");
    t->v_->versiya = s;
    log("Телеграм: библиотека TDLib", s);
    zagruzheny[put] = t;
    return t;
}

std::unique_ptr<TdKlient> TdJson::novyy_klient() {
    int id = v_->create_client_id();
    {
        std::lock_guard lock(v_->mu);
        v_->ocheredi[id] = std::make_shared<Ochered>();
        if (!v_->priem_idet) {
            v_->priem_idet = true;
            std::thread([v = v_.get()] { v->priem(); }).detach();
        }
    }
    return std::unique_ptr<TdKlient>(new TdKlient(shared_from_this(), id));
}

TdKlient::~TdKlient() {
    std::lock_guard lock(lib_->v_->mu);
    lib_->v_->ocheredi.erase(id_);
}

void TdKlient::poslat(TdJ z) {
    z["@extra"] = lib_->v_->sleduyushchiy_extra++;
    lib_->v_->send(id_, td_dump(z).c_str());
}

TdJ TdKlient::zapros(TdJ z, Ms limit) {
    auto& v = *lib_->v_;
    auto o = std::make_shared<Ozhidanie>();
    std::uint64_t extra = v.sleduyushchiy_extra++;  // никогда не повторяется
    {
        std::lock_guard lock(v.mu);
        v.ozhidayut[extra] = o;
    }
    z["@extra"] = extra;
    v.send(id_, td_dump(z).c_str());
    std::unique_lock lock(o->mu);
    if (!o->cv.wait_for(lock, limit, [&] { return o->otvet.has_value(); })) {
        lock.unlock();
        std::lock_guard l2(v.mu);
        v.ozhidayut.erase(extra);
        throw TdNeOtvetil(limit);
    }
    TdJ otvet = std::move(*o->otvet);
    if (otvet.value("@type", std::string()) == "error")
        throw TdOshibka(otvet.value("code", 0), otvet.value("message", std::string("ошибка без текста")));
    return otvet;
}

std::optional<Sobytie> TdKlient::sleduyushchee(Ms limit) {
    auto q = lib_->v_->ochered(id_);
    if (!q) return std::nullopt;
    std::unique_lock lock(q->mu);
    if (!q->cv.wait_for(lock, limit, [&] { return !q->sobytiya.empty(); })) return std::nullopt;
    Sobytie s = std::move(q->sobytiya.front());
    q->sobytiya.pop_front();
    return s;
}

void TdKlient::postavit(std::function<void()> zadacha) {
    auto q = lib_->v_->ochered(id_);
    if (!q) return;
    std::lock_guard lock(q->mu);
    q->sobytiya.push_back({TdJ(), std::move(zadacha)});
    q->cv.notify_one();
}

}  // namespace lad::tg
