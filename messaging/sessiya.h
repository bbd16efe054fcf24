// Сессия Телеграма на этом компьютере: папка «telegram» (0700, своя, не
// ссылка), ключ шифрования её базы «telegram.key» (0600) рядом с ней и
// правило «один клиент на папку».
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lad::tg {

// Папка сессии внутри tg_papka; пустая tg_papka — домашняя папка.
std::filesystem::path papka_sessii(const std::filesystem::path& tg_papka);

// Создаёт папку сессии с правами 0700 (или приводит права существующей).
// Чужая папка, ссылка или не папка — std::runtime_error.
void podgotovit_papku(const std::filesystem::path& papka);

// Ключ базы (32 случайных байта в base64) из файла «<папка>.key»; нет файла —
// создаёт новый (0600, O_EXCL, временный файл и переименование). Испорченный
// файл заменяется новым ключом, а старая база уходит в «<папка>.bad».
std::string klyuch_sessii(const std::filesystem::path& papka);

// База не открылась этим ключом: папка уходит в «<папка>.bad» (прежняя
// .bad удаляется), дальше — вход заново.
void otlozhit_plohuyu(const std::filesystem::path& papka);

// Один клиент TDLib на папку: второй на той же папке не открывает базу
// («Can't lock file … already in use»). Кто держит папку — здесь.
enum class Rol { NET, SLUSHAET, OTPRAVLYAET, VHODIT };

struct Derzhatel {
    Rol rol = Rol::NET;
    const void* kto = nullptr;  // владелец (для «живого» — его TelegramChtenie)
    bool avtorizovan = false;
    bool zakryvaetsya = false;
};

class Papki;

// Папка занята, пока объект жив.
class Zanyatie {
  public:
    ~Zanyatie();
    void avtorizovan(bool v);
    void zakryvaetsya();
    Zanyatie(const Zanyatie&) = delete;
    Zanyatie& operator=(const Zanyatie&) = delete;

  private:
    friend class Papki;
    Zanyatie(Papki& p, std::filesystem::path papka) : p_(p), papka_(std::move(papka)) {}
    Papki& p_;
    std::filesystem::path papka_;
};

class Papki {
  public:
    static Papki& vse();

    Derzhatel chto(const std::filesystem::path& papka);

    // Ждёт до limit, пока папка освободится, и занимает её. Пока ждёт,
    // спрашивает ustupit(держатель): true — больше не ждать (пусто, в
    // uvidel — держатель). Не дождались — пусто.
    template <class F>
    std::unique_ptr<Zanyatie> zanyat(const std::filesystem::path& papka, Rol rol, const void* kto,
                                     std::chrono::milliseconds limit, F ustupit,
                                     Derzhatel* uvidel = nullptr) {
        std::unique_lock lock(mu_);
        auto srok = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Derzhatel& d = papki_[papka];
            if (d.rol == Rol::NET) {
                d = Derzhatel{rol, kto, false, false};
                return std::unique_ptr<Zanyatie>(new Zanyatie(*this, papka));
            }
            if (uvidel) *uvidel = d;
            if (ustupit(d)) return nullptr;
            if (cv_.wait_until(lock, srok) == std::cv_status::timeout) {
                Derzhatel& d2 = papki_[papka];
                if (d2.rol != Rol::NET) return nullptr;
            }
        }
    }

  private:
    friend class Zanyatie;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::filesystem::path, Derzhatel> papki_;
};

}  // namespace lad::tg
