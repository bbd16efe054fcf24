// Что чтению нужно от вывода звука: музыкальный канал (файл MP3 или WAV),
// переоткрытие вывода и имена устройств. Чтение делает их под lock(): так
// проверка «чтение ещё живо» и действие над музыкой не разрываются
// остановкой из другого потока. Пустой вывод ничего не играет.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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
    // Пауза опроса без замка: до secs секунд, раньше — если музыка кончилась.
    virtual void zhdat(double secs) { std::this_thread::sleep_for(std::chrono::duration<double>(secs)); }

  private:
    std::mutex mu_;
};

inline MuzykaLink& no_muzyka() {
    static MuzykaLink m;
    return m;
}

}  // namespace lad
