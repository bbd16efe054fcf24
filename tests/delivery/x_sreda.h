// Свой X-сервер на проверку (Xvfb, по желанию с openbox) и процессы-помощники
// с построчным выводом: проверки не мешают друг другу и при параллельном
// запуске.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lad::test {

class Protsess {
  public:
    // Запускает программу с аргументами; stdout читается построчно.
    explicit Protsess(std::vector<std::string> argv);
    ~Protsess();
    Protsess(const Protsess&) = delete;
    Protsess& operator=(const Protsess&) = delete;

    // Ждёт строку, начинающуюся с prefix (среди уже пришедших тоже, начиная
    // с позиции from); возвращает её.
    std::optional<std::string> zhdat(const std::string& prefix, double sekund = 5, size_t from = 0);
    std::vector<std::string> stroki();
    // Когда пришла первая строка с prefix (начиная с позиции from).
    std::optional<std::chrono::steady_clock::time_point> kogda(const std::string& prefix, size_t from = 0);
    void poslat(const std::string& stroka);
    // Ждёт завершения; код выхода.
    int dozhdatsya();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::thread chitatel_;
    std::mutex mu_;
    std::vector<std::string> stroki_;
    std::vector<std::chrono::steady_clock::time_point> vremena_;
    bool konchilsya_ = false;
    int kod_ = -1;
};

class XSreda {
  public:
    // Поднимает Xvfb и ставит DISPLAY этого процесса на него. dpi и размер
    // экрана («ШxВxГлубина») — для проверок размеров в миллиметрах.
    explicit XSreda(bool s_menedzherom = false, int dpi = 96, const std::string& ekran = "1280x1024x24");
    ~XSreda();
    const std::string& display() const { return display_; }

  private:
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    std::string display_;
};

// Ждёт, пока условие станет истинным (не дольше sekund).
bool dozhdatsya(const std::function<bool()>& uslovie, double sekund = 5);

std::string v_hex(const std::string& s);

}  // namespace lad::test
