#include "ml/model_bin.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace lad::ml {

namespace {

constexpr std::uint32_t MAX_VERSION = 6;
constexpr int MAX_RANK = 8;

std::string num(std::size_t v) {
    return std::to_string(v);
}

// Последовательное чтение с проверкой каждого шага по размеру файла.
class Reader {
  public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    std::size_t left() const { return n_ - pos_; }
    std::size_t pos() const { return pos_; }

    void need(std::size_t k, const char* what) const {
        if (k > left())
            throw ModelBinError("model.bin обрывается: " + std::string(what) + " на смещении " + num(pos_) +
                                " требует " + num(k) + " байт, осталось " + num(left()));
    }
    template <class T>
    T get(const char* what) {
        need(sizeof(T), what);
        T v;
        std::memcpy(&v, p_ + pos_, sizeof(T));  // формат little-endian, как и машина
        pos_ += sizeof(T);
        return v;
    }
    std::string str(const char* what) {
        auto len = get<std::uint16_t>(what);
        if (len == 0)
            throw ModelBinError("model.bin: пустая строка (" + std::string(what) + ") на смещении " +
                                num(pos_));
        need(len, what);
        if (p_[pos_ + len - 1] != 0)
            throw ModelBinError("model.bin: строка без завершающего нуля (" + std::string(what) +
                                ") на смещении " + num(pos_));
        std::string s(reinterpret_cast<const char*>(p_ + pos_), len - 1);
        if (s.find('\0') != std::string::npos)
            throw ModelBinError("model.bin: ноль внутри строки (" + std::string(what) + ")");
        pos_ += len;
        return s;
    }
    const std::uint8_t* take(std::size_t k, const char* what) {
        need(k, what);
        const std::uint8_t* r = p_ + pos_;
        pos_ += k;
        return r;
    }

  private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

float half_to_float(std::uint16_t h) {
    std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t man = h & 0x3ff;
    std::uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else {
            int e = -1;
            do {
                ++e;
                man <<= 1;
            } while (!(man & 0x400));
            bits = sign | ((127 - 15 - e) << 23) | ((man & 0x3ff) << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7f800000u | (man << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (man << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

std::size_t dtype_size(DType t) {
    switch (t) {
        case DType::FLOAT32:
            return 4;
        case DType::INT8:
            return 1;
        case DType::INT16:
            return 2;
        case DType::INT32:
            return 4;
        case DType::FLOAT16:
            return 2;
        case DType::BFLOAT16:
            return 2;
    }
    return 0;
}

const char* dtype_name(DType t) {
    switch (t) {
        case DType::FLOAT32:
            return "float32";
        case DType::INT8:
            return "int8";
        case DType::INT16:
            return "int16";
        case DType::INT32:
            return "int32";
        case DType::FLOAT16:
            return "float16";
        case DType::BFLOAT16:
            return "bfloat16";
    }
    return "?";
}

std::int64_t Variable::numel() const {
    // Нулевая размерность — ноль ячеек, как бы велики ни были другие.
    for (auto d : shape)
        if (d == 0) return 0;
    std::int64_t n = 1;
    for (auto d : shape)
        if (d < 0 || __builtin_mul_overflow(n, d, &n))
            throw ModelBinError("model.bin: размерности " + name + " переполняют счёт");
    return n;
}

double Variable::scalar() const {
    if (numel() < 1) throw ModelBinError("model.bin: переменная " + name + " пуста, а нужна как число");
    switch (dtype) {
        case DType::FLOAT32: {
            float f;
            std::memcpy(&f, data, 4);
            return f;
        }
        case DType::INT8:
            return static_cast<std::int8_t>(data[0]);
        case DType::INT16: {
            std::int16_t v;
            std::memcpy(&v, data, 2);
            return v;
        }
        case DType::INT32: {
            std::int32_t v;
            std::memcpy(&v, data, 4);
            return v;
        }
        case DType::FLOAT16: {
            std::uint16_t v;
            std::memcpy(&v, data, 2);
            return half_to_float(v);
        }
        case DType::BFLOAT16: {
            std::uint16_t v;
            std::memcpy(&v, data, 2);
            std::uint32_t bits = std::uint32_t(v) << 16;
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
    }
    return 0;
}

ModelBin::~ModelBin() {
    if (map_) munmap(map_, map_size_);
}

std::shared_ptr<const ModelBin> ModelBin::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ModelBinError("не открывается " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw ModelBinError("не читается " + path.string() + ": " + std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ModelBinError(path.string() + " — не обычный файл");
    }
    std::shared_ptr<ModelBin> m(new ModelBin());
    m->map_size_ = static_cast<std::size_t>(st.st_size);
    if (m->map_size_ > 0) {
        void* p = mmap(nullptr, m->map_size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            int e = errno;
            ::close(fd);
            throw ModelBinError("не отображается в память " + path.string() + ": " + std::strerror(e));
        }
        m->map_ = p;
        m->base_ = static_cast<const std::uint8_t*>(p);
    }
    ::close(fd);
    m->size_ = m->map_size_;
    try {
        m->parse_all();
    } catch (const ModelBinError& e) {
        throw ModelBinError(path.string() + ": " + e.what());
    }
    return m;
}

std::shared_ptr<const ModelBin> ModelBin::parse(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<ModelBin> m(new ModelBin());
    m->base_ = data;
    m->size_ = size;
    m->parse_all();
    return m;
}

void ModelBin::parse_all() {
    Reader r(base_, size_);
    version_ = r.get<std::uint32_t>("версия");
    if (version_ == 0 || version_ > MAX_VERSION)
        throw ModelBinError("model.bin: версия формата " + num(version_) + " не поддерживается (до " +
                            num(MAX_VERSION) + ")");
    // Имени описания и ревизии в первой версии ещё нет.
    if (version_ >= 2) {
        vid_ = r.str("имя описания модели");
        revision_ = r.get<std::uint32_t>("ревизия");
    } else {
        revision_ = 1;
    }
    auto count = r.get<std::uint32_t>("число переменных");
    // Меньше 2+2+1+1+4 байт переменная занять не может.
    if (count > r.left() / 10)
        throw ModelBinError("model.bin: переменных объявлено " + num(count) + ", а файл короче");
    vars_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Variable v;
        v.name = r.str("имя переменной");
        auto rank = r.get<std::uint8_t>("ранг");
        if (rank > MAX_RANK) throw ModelBinError("model.bin: ранг " + num(rank) + " у " + v.name);
        std::uint64_t n = 1;
        for (int d = 0; d < rank; ++d) {
            auto dim = r.get<std::uint32_t>("размерность");
            v.shape.push_back(dim);
            if (dim != 0 && n > std::numeric_limits<std::uint64_t>::max() / dim)
                throw ModelBinError("model.bin: размерности " + v.name + " переполняют счёт");
            n *= dim;
        }
        std::uint64_t nbytes = 0;
        if (version_ >= 4) {
            auto dt = r.get<std::uint8_t>("тип данных");
            if (dt > 5) throw ModelBinError("model.bin: неизвестный тип данных " + num(dt) + " у " + v.name);
            v.dtype = static_cast<DType>(dt);
            nbytes = r.get<std::uint32_t>("длина данных");
        } else {
            // До четвёртой версии тип задан шириной числа, длина — числом элементов.
            auto width = r.get<std::uint8_t>("ширина числа");
            if (width == 4)
                v.dtype = DType::FLOAT32;
            else if (width == 2)
                v.dtype = DType::INT16;
            else if (width == 1)
                v.dtype = DType::INT8;
            else
                throw ModelBinError("model.bin: неизвестная ширина числа " + num(width) + " у " + v.name);
            nbytes = std::uint64_t(r.get<std::uint32_t>("число элементов")) * width;
        }
        std::uint64_t want = n;
        if (want > std::numeric_limits<std::uint64_t>::max() / dtype_size(v.dtype) ||
            want * dtype_size(v.dtype) != nbytes)
            throw ModelBinError(
                "model.bin: у " + v.name + " " + num(nbytes) + " байт, а форма и тип требуют " +
                (want > (1ull << 60) ? std::string("слишком много") : num(want * dtype_size(v.dtype))));
        v.nbytes = nbytes;
        v.data = r.take(nbytes, "данные переменной");
        if (index_.count(v.name)) throw ModelBinError("model.bin: переменная " + v.name + " повторяется");
        index_.emplace(v.name, vars_.size());
        vars_.push_back(std::move(v));
    }
    if (r.left() == 0 && version_ < 3) return;  // в старых версиях псевдонимов нет
    auto na = r.get<std::uint32_t>("число псевдонимов");
    if (na > r.left() / 4)
        throw ModelBinError("model.bin: псевдонимов объявлено " + num(na) + ", а файл короче");
    for (std::uint32_t i = 0; i < na; ++i) {
        auto alias = r.str("псевдоним");
        auto target = r.str("цель псевдонима");
        if (index_.count(alias) || aliases_.count(alias))
            throw ModelBinError("model.bin: псевдоним " + alias + " совпадает с другим именем");
        aliases_.emplace(std::move(alias), std::move(target));
    }
    // Цели псевдонимов должны существовать; цепочки без петель.
    for (const auto& [a, t] : aliases_) {
        if (!find(a)) throw ModelBinError("model.bin: псевдоним " + a + " указывает на несуществующее " + t);
    }
    if (r.left() != 0) throw ModelBinError("model.bin: после данных лишние " + num(r.left()) + " байт");
}

const Variable* ModelBin::find(std::string_view name) const {
    // Псевдоним A → B означает и A_scale → B_scale: конвертер сводит одинаковые
    // переменные до квантования, и масштаб хранится только у цели.
    constexpr std::string_view SCALE = "_scale";
    std::string cur(name);
    for (int depth = 0; depth < 8; ++depth) {
        auto it = index_.find(cur);
        if (it != index_.end()) return &vars_[it->second];
        auto a = aliases_.find(cur);
        if (a != aliases_.end()) {
            cur = a->second;
            continue;
        }
        if (cur.size() <= SCALE.size() || cur.compare(cur.size() - SCALE.size(), SCALE.size(), SCALE) != 0)
            return nullptr;
        auto base = aliases_.find(std::string_view(cur).substr(0, cur.size() - SCALE.size()));
        if (base == aliases_.end()) return nullptr;
        cur = base->second + std::string(SCALE);
    }
    return nullptr;
}

const Variable& ModelBin::at(std::string_view name) const {
    const Variable* v = find(name);
    if (!v) throw ModelBinError("в model.bin нет переменной " + std::string(name));
    return *v;
}

double ModelBin::scalar(std::string_view name, double fallback) const {
    const Variable* v = find(name);
    return v ? v->scalar() : fallback;
}

long long ModelBin::get_int(std::string_view name, long long fallback) const {
    const Variable* v = find(name);
    if (!v) return fallback;
    const double x = v->scalar();
    // Целые в model.bin — счёт голов, коды: за ±2^53 их не бывает.
    if (!(std::fabs(x) <= 9007199254740992.0))
        throw ModelBinError("model.bin: " + std::string(name) + " = " + std::to_string(x) +
                            " — не целое в пределах");
    return static_cast<long long>(x);
}

bool ModelBin::get_bool(std::string_view name, bool fallback) const {
    const Variable* v = find(name);
    return v ? v->scalar() != 0 : fallback;
}

std::vector<std::string> ModelBin::names() const {
    std::vector<std::string> r;
    r.reserve(vars_.size());
    for (const auto& v : vars_) r.push_back(v.name);
    return r;
}

}  // namespace lad::ml
