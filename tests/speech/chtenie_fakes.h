// Подделки для проверок чтения: голоса по сценарию и вывод звука, который
// записывает, что играл.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/fayly.h"
#include "speech/chtenie.h"
#include "speech/papka.h"

namespace lad::test {

// Текст из n кусков; кусок i узнаётся по слову MARKERY[i].
inline const std::vector<std::string> MARKERY = {"альфа", "бета", "гамма", "дельта", "эпсилон"};
inline std::string tekst_kuskov(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "Это кусок " + MARKERY[i] +
             ", в нём довольно длинное предложение для проверки порядка чтения вслух";
        if (i > 0)
            s += " и ещё немного слов, чтобы кусок вышел длиннее обычного, почти до предела длины куска в "
                 "триста "
                 "знаков, вот так, и ещё немного, и ещё чуть-чуть, и последние слова этого куска здесь";
        s += ". ";
    }
    return s;
}
inline int nomer_kuska(const std::string& text) {
    for (std::size_t i = 0; i < MARKERY.size(); ++i)
        if (text.find(MARKERY[i]) != std::string::npos) return static_cast<int>(i);
    return -1;
}

inline double seychas() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Голоса по сценарию: povedenie(кусок, голос) спит, бросает или возвращает
// «тон» куска; в файл пишется «голос:кусок».
class GolosaPoScenariyu final : public Ozvuchka {
  public:
    struct Vyzov {
        int kusok;
        std::string engine;
        std::string rate;
        double start, konec;
        bool ok;
    };
    using Povedenie = std::function<void(int kusok, const std::string& engine)>;

    GolosaPoScenariyu(AppServices& app, OzvuchkaSvyazi s) : Ozvuchka(app, std::move(s)) {}

    void synthesize(const std::string& text, const std::filesystem::path& path,
                    const std::string& engine) override {
        int k = nomer_kuska(text);
        Vyzov v{k, engine, app().cfg().get_str("rate"), seychas(), 0, true};
        try {
            if (povedenie) povedenie(k, engine);
        } catch (...) {
            v.konec = seychas();
            v.ok = false;
            zapisat(v);
            throw;
        }
        zapisat_gotovyi(path, engine + ":" + std::to_string(k));
        v.konec = seychas();
        zapisat(v);
    }
    bool mestnyy_golos_est(const std::string&) override { return mestnyi; }

    std::vector<Vyzov> vyzovy() {
        std::lock_guard lock(mu_);
        return vyzovy_;
    }

    Povedenie povedenie;
    std::atomic<bool> mestnyi{true};

  private:
    void zapisat(const Vyzov& v) {
        std::lock_guard lock(mu_);
        vyzovy_.push_back(v);
    }
    std::mutex mu_;
    std::vector<Vyzov> vyzovy_;
};

// Вывод звука: «играет» каждый файл dlina секунд и помнит, что играл.
class ZapisMuzyki final : public MuzykaLink {
  public:
    std::string otkryt_zanovo() override {
        ++otkrytiy;
        return {};
    }
    std::vector<std::string> ustroystva() override { return {"Проверочный выход"}; }
    std::string igrat(const std::filesystem::path& file) override {
        sygrano_.push_back(read_file(file));
        do_ = seychas() + dlina;
        return {};
    }
    void ostanovit() override { do_ = 0; }
    bool zvuchit() override { return seychas() < do_; }
    std::vector<std::string> sygrano() {
        std::lock_guard l(lock());
        return sygrano_;
    }
    double dlina = 0.02;
    int otkrytiy = 0;

  private:
    std::vector<std::string> sygrano_;
    double do_ = 0;
};

}  // namespace lad::test
