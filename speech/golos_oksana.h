// Местный русский голос (модуль golos_oksana): пакет голоса в папке голоса
// (v5_cis_base.jit и v5_cis_base.json, словарь ударений udareniya.db по
// желанию), синтез с ударениями из словаря и скорость без смены высоты.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/uskorenie.h"

namespace lad {
class Udareniya;
namespace ml {
class Golos;
struct GolosOpisanie;
}  // namespace ml
}  // namespace lad

namespace lad::golos_oksana {

struct Diktor {
    const char* code;
    const char* name;
};
// Дикторы, которые предлагает программа, по порядку.
inline constexpr std::array<Diktor, 8> OTOBRANNYE = {{
    {"ru_oksana", "Оксана"},
    {"ru_ekaterina", "Екатерина"},
    {"ru_karina", "Карина"},
    {"ru_zinaida", "Зинаида"},
    {"ru_dmitriy", "Дмитрий"},
    {"ru_alexandr", "Александр"},
    {"ru_roman", "Роман"},
    {"ru_eduard", "Эдуард"},
}};
inline constexpr const char* GOLOS_PO_UMOLCHANIYU = "ru_oksana";
inline constexpr int GOLOS_RATE = 48000;
inline constexpr const char* SLOVAR_FILE = "udareniya.db";
// Опубликованный пакет Python: не голос, пока не переведён в TorchScript.
inline constexpr const char* PT_FILE = "v5_cis_base.pt";

// Папка голоса: «golos» рядом с программой или сама папка программы — та, где
// лежит v5_cis_base.jit (в этом порядке); если его нет нигде — та, где лежит
// непереведённый v5_cis_base.pt (чтобы сказать о нём); иначе «golos».
std::filesystem::path papka_golosa(const std::filesystem::path& base_dir);

// Шаги чистки перед синтезом: «^», «~», «|», «`», «\» и все знаки вне
// разрешённых — пробелы (или слова), пробелы сжаты, края обрезаны.
std::string _ochistit(std::string_view text);
// Номера символов текста по правилу описания голоса: нижний регистр, если
// lower_case; «+» выбрасывается, если не stress; символ вне symbols
// выбрасывается; из нескольких подходящих символов берётся самый длинный.
std::vector<std::int64_t> nomera_simvolov(const ml::GolosOpisanie& o, std::string_view text);
// Процент из строки скорости («+20%» → 20): всё, кроме цифр, «+» и «-»,
// убрано; не число — 0.
int _procent(std::string_view rate);

// Голос со своим состоянием: модель (до первого синтеза нет), ударения (нет
// без словаря), флаг «загрузка не удалась» на весь запуск и замок загрузки.
// Синтез — из любых потоков.
class GolosOksana {
  public:
    // slovar — свой словарь ударений вместо udareniya.db папки.
    explicit GolosOksana(std::filesystem::path papka, std::optional<std::filesystem::path> slovar = {});
    ~GolosOksana();

    const std::filesystem::path& papka() const { return papka_; }
    // Есть ли в папке модуль и описание голоса. Одинокий v5_cis_base.pt
    // голосом не считается (об этом — одна строка в журнале).
    bool dostupen() const;
    // WAV 16 бит, моно, 48000 Гц с речью text в path (через временный файл);
    // golos — код диктора, rate — «+20%». Возвращает path. Ошибка —
    // std::runtime_error с русским текстом. log — куда писать строки журнала
    // (без него — общий журнал).
    std::filesystem::path ozvuchit(std::string_view text, const std::filesystem::path& path,
                                   const std::string& golos = GOLOS_PO_UMOLCHANIYU,
                                   std::string_view rate = "+0%", const LogFn& log = {});

  private:
    std::shared_ptr<ml::Golos> _zagruzit(const LogFn& log);

    std::filesystem::path papka_;
    std::optional<std::filesystem::path> slovar_;
    std::shared_ptr<ml::Golos> model_;      // пишется один раз под замком
    std::unique_ptr<Udareniya> udareniya_;  // тоже
    std::atomic<bool> zagruzhen_{false};
    std::atomic<bool> ne_zagruzilsya_{false};
    mutable std::atomic<bool> pro_pt_skazano_{false};
    std::mutex zagruzka_mu_;
};

// Голос программы: папка голоса рядом с программой (paths().BASE_DIR).
GolosOksana& golos_programmy();
bool dostupen();
std::filesystem::path ozvuchit(std::string_view text, const std::filesystem::path& path,
                               const std::string& golos = GOLOS_PO_UMOLCHANIYU, std::string_view rate = "+0%",
                               const LogFn& log = {});

}  // namespace lad::golos_oksana
