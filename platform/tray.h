// Значок в области уведомлений: картинки состояний, подсказка, уведомления и
// меню. Методы зовутся из любого потока; реализация сама переносит работу в
// свой поток (поток значка или поток окон).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lad::platform {

// Пункт меню значка: чистые данные, меню собирается заново при каждом показе.
struct PunktMenyu {
    enum class Vid { KOMANDA, TEKST, GALOCHKA, RADIO, PODMENYU, RAZDELITEL };
    Vid vid = Vid::KOMANDA;
    std::string tekst;
    bool dostupen = true;
    bool otmechen = false;        // галочка или точка выбора
    bool po_umolchaniyu = false;  // щелчок по самому значку
    std::vector<PunktMenyu> deti;
    std::function<void()> deystvie;
};
using Menyu = std::vector<PunktMenyu>;

// Картинка RGBA без предумножения альфы.
struct KartinkaRgba {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
};

struct TrayStart {
    std::string id;                      // «Ladoslov»
    std::string zagolovok;               // имя программы для хозяина значка
    std::vector<KartinkaRgba> kartinki;  // по одной на состояние
    // Для хозяев, что выбирают размер сами: по состоянию — все размеры.
    std::vector<std::vector<KartinkaRgba>> razmery;
    int kartinka = 0;
    std::string podskazka;
    std::function<Menyu()> menyu;  // зовётся при каждом показе меню
};

class Tray {
  public:
    virtual ~Tray() = default;
    virtual void start(TrayStart s) = 0;
    virtual void set_kartinka(int nomer) = 0;
    virtual void set_podskazka(const std::string& tekst) = 0;
    // Всплывающее уведомление; не ждёт ответа.
    virtual void uvedomit(const std::string& zagolovok, const std::string& tekst) = 0;
    // Тексты меню изменились (статус, настройки).
    virtual void obnovit_menyu() = 0;
    virtual void stop() = 0;
};

// Пункт по умолчанию (первый найденный, с подменю включительно); нет — nullptr.
inline const PunktMenyu* punkt_po_umolchaniyu(const Menyu& m) {
    for (const auto& p : m) {
        if (p.po_umolchaniyu) return &p;
        if (const PunktMenyu* d = punkt_po_umolchaniyu(p.deti)) return d;
    }
    return nullptr;
}

// Конец потока значка: из чужого потока его ждут; из него самого (стоп из
// меню) — отпускают, он кончится сам.
inline void dozhdatsya_potoka(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

// Значок системы. Linux: StatusNotifierItem на шине сеанса; пока нет
// наблюдателя значков (или шины), работает запасной значок от zapasnoy (может
// вернуть пустой). Windows: значок области уведомлений панели задач.
std::unique_ptr<Tray> make_tray(std::function<std::unique_ptr<Tray>()> zapasnoy);

}  // namespace lad::platform
