// Загрузчик частей программы: манифест пакетов со службы, выбор нужных,
// докачка кусками с продолжением после обрыва, проверка SHA-256, распаковка
// в папку программы и отметка «установлено».
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"

namespace lad::platform {
class HttpClient;
}

namespace lad {

inline constexpr std::size_t KUSOK = 1048576;  // одно чтение из сети и один шаг хода
inline constexpr int POPYTOK = 60;  // запросов на пакет за один вызов skachat
inline constexpr int TAYMAUT = 30;  // секунд: соединение и каждое чтение

// Окончательный сбой пакета (текст — для пользователя и журнала).
class ZagruzkaOshibka : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Один файл пакета из списка файлов: адрес https, закреплённый за ревизией
// источника, место в папке программы, размер и сумма.
struct FaylPaketa {
    std::string url;  // готовый адрес («{revision}» уже заменена ревизией)
    std::string revision;
    std::string target;  // путь в папке программы
    std::uint64_t size = 0;
    std::string sha256;
};

struct Paket {
    std::string name;
    std::string file;
    std::string title;
    std::string when;  // always, nvidia, optional; иное — как always
    std::uint64_t size = 0;
    std::string sha256;  // строчными буквами
    // Пакет в манифесте испорчен (сумма, размер, имя): skachat падает с этим текстом.
    std::string oshibka;
    // Не пусто — пакет из списка файлов (открытые модели): file не нужен,
    // size — сумма размеров, sha256 — отметка (summa_spiska).
    std::vector<FaylPaketa> fayly;
};

struct Manifest {
    std::vector<Paket> packs;
};

struct Nazvanie {
    std::string glavnoe;
    std::string poyasnenie;  // пусто — без пояснения
};
// Таблица названий пакетов: имя → главное название, пояснение.
const std::map<std::string, Nazvanie>& NAZVANIYA();
// Название пакета для строки окна: из таблицы, иначе title, иначе name.
Nazvanie nazvanie(const Paket& p);

// Есть видеокарта NVIDIA (ключи реестра драйвера; в Linux — сам драйвер).
bool est_nvidia();

// Разбор манифеста (текст JSON). Ошибка разбора — исключение.
Manifest razobrat_manifest(const std::string& text);

// Список открытых моделей рядом с программой: пакеты из списков файлов,
// когда адрес службы не задан.
inline constexpr const char* OTKRYTYE_MODELI = "otkrytye_modeli.json";
// Отметка пакета из списка файлов: SHA-256 его строк «путь сумма\n»,
// упорядоченных по пути.
std::string summa_spiska(const std::vector<FaylPaketa>& fayly);
// Разбор списка открытых моделей. Незакреплённый (без ревизии, размера или
// суммы) или испорченный пакет получает oshibka; ошибка JSON — исключение.
Manifest razobrat_otkrytye(const std::string& text);

// SHA-256 файла строчными шестнадцатеричными цифрами (блоками по 4 МиБ).
std::string sha256_fayla(const std::filesystem::path& path);

// Швы для проверок; пустое — настоящее.
struct ZagruzkaSvyazi {
    std::shared_ptr<platform::HttpClient> http;
    std::function<void(double)> spat;  // пауза в секундах (шаги по 0,25 с)
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> svobodno;
    std::function<bool()> nvidia;
    // Проверка манифеста (подпись) до разбора; исключение — манифест не принят.
    std::function<void(const std::string& text)> proverit_manifest;
    // Задан — манифест берётся из этого списка открытых моделей, а не со службы.
    std::filesystem::path otkrytye_modeli;
};

class Zagruzka {
  public:
    using Log = std::function<void(const std::string&)>;
    // Ход докачки: получено, всего, байт в секунду, номер попытки.
    using Hod = std::function<void(std::uint64_t, std::uint64_t, double, int)>;
    // Ход распаковки: сделано, всего.
    using HodRaspakovki = std::function<void(int, int)>;

    Zagruzka(std::filesystem::path app_dir, std::string base_url, Log log, ZagruzkaSvyazi svyazi = {});

    // Манифест (GET «manifest.json»). Сбой — исключение.
    const Manifest& prochitat_manifest();
    bool ustanovlena(const Paket& p) const;
    std::vector<Paket> nuzhnye(bool s_neobyazatelnymi = true);
    // Обязательные части на месте: без прочитанного манифеста — по лёгкой
    // модели распознавания; иначе — все пакеты «always» установлены.
    bool obyazatelnye_est() const;
    // Лёгкая модель распознавания на месте (models/small/model.bin).
    bool model_est() const;
    // (места хватает, сколько байт нужно).
    std::pair<bool, std::uint64_t> mesta_hvataet(const std::vector<Paket>& packs) const;
    // true — архив скачан и сошёлся; false — остановлено. Сбой — ZagruzkaOshibka.
    bool skachat(const Paket& p, const Hod& hod);
    // Распаковка в папку программы, отметка, удаление архива. false — остановлено.
    bool raspakovat(const Paket& p, const HodRaspakovki& hod = {});

    void ostanovit() { stop.store(true); }

    const std::filesystem::path app_dir;
    const std::string base_url;  // с одной «/» в конце
    const Log log;
    const std::filesystem::path packs_dir;
    std::optional<Manifest> manifest;
    std::atomic<bool> stop{false};

  private:
    void _pauza(double s);
    // Докачка одного файла url в gotovyy (кусок — gotovyy + «.part»).
    bool _skachat_fayl(const Paket& p, const std::string& url, const std::filesystem::path& gotovyy,
                       std::uint64_t total, const std::string& sha256, const Hod& hod);
    bool _skachat_spisok(const Paket& p, const Hod& hod);
    bool _razlozhit_spisok(const Paket& p);
    std::filesystem::path _papka_spiska(const Paket& p) const { return packs_dir / (p.name + ".fayly"); }
    ZagruzkaSvyazi sv_;
};

}  // namespace lad
