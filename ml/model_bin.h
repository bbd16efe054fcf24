// Чтение файла весов model.bin (формат папок моделей: версия, имя описания,
// ревизия, переменные, псевдонимы). Файл отображается в память, веса не
// копируются. Каждое число, размерность и длина проверяются по размеру файла;
// испорченный файл даёт ModelBinError с понятным текстом, а не падение.
// Заголовок без LibTorch: его видят фаззер и тесты.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lad::ml {

class ModelBinError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Типы данных в файле (номера как в формате).
enum class DType : std::uint8_t {
    FLOAT32 = 0,
    INT8 = 1,
    INT16 = 2,
    INT32 = 3,
    FLOAT16 = 4,
    BFLOAT16 = 5,
};
std::size_t dtype_size(DType t);
const char* dtype_name(DType t);

// Одна переменная: указатель внутрь отображённого файла.
struct Variable {
    std::string name;
    std::vector<std::int64_t> shape;
    DType dtype = DType::FLOAT32;
    const std::uint8_t* data = nullptr;
    std::size_t nbytes = 0;

    std::int64_t numel() const;
    // Значение скаляра (ранг 0 или одна ячейка) любого целого/вещественного типа.
    double scalar() const;
};

class ModelBin {
  public:
    // Отображает файл в память. Ошибка открытия или разбора — ModelBinError.
    static std::shared_ptr<const ModelBin> open(const std::filesystem::path& path);
    // Разбор готового буфера; буфер должен жить дольше объекта (фаззер, тесты).
    static std::shared_ptr<const ModelBin> parse(const std::uint8_t* data, std::size_t size);

    ~ModelBin();
    ModelBin(const ModelBin&) = delete;
    ModelBin& operator=(const ModelBin&) = delete;

    std::uint32_t version() const { return version_; }
    const std::string& vid_modeli() const { return vid_; }
    std::uint32_t revision() const { return revision_; }

    // Переменная по имени (псевдонимы разрешаются, и псевдоним A → B даёт
    // A_scale → B_scale, как у загрузчика формата); nullptr, если нет.
    const Variable* find(std::string_view name) const;
    // То же, но отсутствие — ModelBinError с именем переменной.
    const Variable& at(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // Скалярные параметры слоёв (num_heads, pre_norm…); fallback — если нет.
    double scalar(std::string_view name, double fallback) const;
    long long get_int(std::string_view name, long long fallback) const;
    bool get_bool(std::string_view name, bool fallback) const;

    // Лежат ли байты [p, p + n) целиком внутри данных файла.
    bool contains(const void* p, std::size_t n) const {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return base_ && b >= base_ && n <= size_ && std::size_t(b - base_) <= size_ - n;
    }

    // Все имена переменных (без псевдонимов), по порядку файла.
    std::vector<std::string> names() const;
    const std::map<std::string, std::string, std::less<>>& aliases() const { return aliases_; }

  private:
    ModelBin() = default;
    void parse_all();

    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;

    std::uint32_t version_ = 0;
    std::string vid_;
    std::uint32_t revision_ = 0;
    std::vector<Variable> vars_;
    std::map<std::string, std::size_t, std::less<>> index_;
    std::map<std::string, std::string, std::less<>> aliases_;
};

}  // namespace lad::ml
