// Запись model.bin для тестов и замеров: версия, имя описания, ревизия,
// переменные по алфавиту имён, затем псевдонимы. Без LibTorch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lad::testy {

enum class Tip : std::uint8_t { F32 = 0, I8 = 1, I16 = 2, I32 = 3, F16 = 4 };

inline std::uint16_t v_half(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    std::uint32_t sign = (x >> 16) & 0x8000;
    std::int32_t exp = std::int32_t((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mant = x & 0x7FFFFF;
    if (exp <= 0) {
        if (exp < -10) return std::uint16_t(sign);
        mant |= 0x800000;
        std::uint32_t shift = std::uint32_t(14 - exp);
        std::uint32_t h = mant >> shift;
        if ((mant >> (shift - 1)) & 1) ++h;  // округление
        return std::uint16_t(sign | h);
    }
    if (exp >= 31) return std::uint16_t(sign | 0x7C00);
    std::uint32_t h = sign | (std::uint32_t(exp) << 10) | (mant >> 13);
    if (mant & 0x1000) ++h;
    return std::uint16_t(h);
}

class ModelBinPisatel {
  public:
    void add(const std::string& name, std::vector<std::int64_t> shape, Tip tip,
             std::vector<std::uint8_t> bytes) {
        vars_[name] = Var{std::move(shape), tip, std::move(bytes)};
    }
    void add_f32(const std::string& name, std::vector<std::int64_t> shape, const float* data,
                 bool half = false) {
        std::int64_t n = 1;
        for (auto d : shape) n *= d;
        std::vector<std::uint8_t> b;
        if (half) {
            b.resize(n * 2);
            for (std::int64_t i = 0; i < n; ++i) {
                auto h = v_half(data[i]);
                std::memcpy(&b[i * 2], &h, 2);
            }
        } else {
            b.resize(n * 4);
            std::memcpy(b.data(), data, n * 4);
        }
        add(name, std::move(shape), half ? Tip::F16 : Tip::F32, std::move(b));
    }
    void add_i8_scalar(const std::string& name, std::int8_t v) {
        add(name, {}, Tip::I8, {static_cast<std::uint8_t>(v)});
    }
    void add_i16_scalar(const std::string& name, std::int16_t v) {
        std::vector<std::uint8_t> b(2);
        std::memcpy(b.data(), &v, 2);
        add(name, {}, Tip::I16, std::move(b));
    }
    void alias(const std::string& name, const std::string& target) { aliases_[name] = target; }

    void write(const std::filesystem::path& path, const std::string& imya_vida = "TransformerSpec",
               std::uint32_t version = 6, std::uint32_t revision = 7) const {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("не создаётся " + path.string());
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        auto u8 = [&](std::uint8_t v) { f.write(reinterpret_cast<const char*>(&v), 1); };
        auto str = [&](const std::string& s) {
            u16(std::uint16_t(s.size() + 1));
            f.write(s.c_str(), std::streamsize(s.size() + 1));
        };
        u32(version);
        str(imya_vida);
        u32(revision);
        u32(std::uint32_t(vars_.size()));
        for (const auto& [name, v] : vars_) {  // std::map — по алфавиту
            str(name);
            u8(std::uint8_t(v.shape.size()));
            for (auto d : v.shape) u32(std::uint32_t(d));
            u8(static_cast<std::uint8_t>(v.tip));
            u32(std::uint32_t(v.bytes.size()));
            f.write(reinterpret_cast<const char*>(v.bytes.data()), std::streamsize(v.bytes.size()));
        }
        u32(std::uint32_t(aliases_.size()));
        for (const auto& [a, t] : aliases_) {
            str(a);
            str(t);
        }
        if (!f) throw std::runtime_error("не записался " + path.string());
    }

  private:
    struct Var {
        std::vector<std::int64_t> shape;
        Tip tip;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::string, Var> vars_;
    std::map<std::string, std::string> aliases_;
};

}  // namespace lad::testy
