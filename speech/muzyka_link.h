// Что чтению нужно от вывода звука: музыкальный канал микшера (файл MP3 или
// WAV), его переоткрытие и имена устройств. Все вызовы, кроме lock, — под
// lock() (mixer_lock, общий с тонами). Пустой вывод ничего не играет.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lad {

class MuzykaLink {
  public:
    virtual ~MuzykaLink() = default;
    virtual std::mutex& lock() { return mu_; }
    // Закрыть и открыть вывод заново; ошибка — её текст, успех — пусто.
    virtual std::string otkryt_zanovo() { return {}; }
    virtual std::vector<std::string> ustroystva() { return {}; }
    // Загрузить файл в музыкальный канал и играть; ошибка — текст.
    virtual std::string igrat(const std::filesystem::path& file) { return {}; }
    virtual void pauza() {}
    virtual void prodolzhit() {}
    // Остановить и выгрузить (ошибки молча).
    virtual void ostanovit() {}
    // Играет или стоит на паузе.
    virtual bool zvuchit() { return false; }

  private:
    std::mutex mu_;
};

inline MuzykaLink& no_muzyka() {
    static MuzykaLink m;
    return m;
}

}  // namespace lad
