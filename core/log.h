// Журнал программы: одна строка на событие, «ЧЧ:ММ:СС сообщение», сброс после
// каждой строки, из любого потока.
#pragma once

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace lad {

// Размер, сверх которого log.txt при старте уходит в log.txt.old.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 2'000'000;

// Открывает файл журнала (с ротацией). redirect_std — перенаправить stdout и
// stderr в журнал, чтобы туда же попадал шум библиотек. Если журнал не
// открывается или перестал писаться (полный диск, папка только для чтения),
// строки идут в настоящий stderr, а первая из них говорит почему.
void log_open(const std::filesystem::path& path, bool redirect_std);
// Закрывает файл журнала (для тестов).
void log_close();
// Ротация отдельно: log.txt больше LOG_ROTATE_BYTES → log.txt.old.
void log_rotate(const std::filesystem::path& path);

// Пишет готовую строку (время добавляется здесь).
void log_line(std::string_view message);

// Наблюдатель за строками журнала (тесты, технический журнал). Получает строку
// без времени. Пустая функция снимает наблюдателя.
void log_set_observer(std::function<void(const std::string&)> observer);

namespace detail {
inline void log_part(std::ostringstream& os, std::string_view s) {
    os << s;
}
inline void log_part(std::ostringstream& os, const std::string& s) {
    os << s;
}
inline void log_part(std::ostringstream& os, const char* s) {
    os << s;
}
inline void log_part(std::ostringstream& os, bool b) {
    os << (b ? "True" : "False");
}
template <class T>
void log_part(std::ostringstream& os, const T& v) {
    os << v;
}
}  // namespace detail

// log("часть", 1, "часть") — части через один пробел.
template <class... A>
void log(const A&... parts) {
    std::ostringstream os;
    bool first = true;
    ((os << (first ? "" : " "), detail::log_part(os, parts), first = false), ...);
    log_line(os.str());
}

// Текст пользователя для журнала: в одинарных кавычках, переводы строк и
// обратная косая экранированы — технический журнал вырезает такие места.
std::string quoted(std::string_view user_text);

// Ожидаемая ошибка: «контекст: текст ошибки», текст обрезан до limit символов.
void log_error(std::string_view context, std::string_view error, std::size_t limit = 200);

// Обрезает текст до limit символов (кодовых точек UTF-8).
std::string cut_text(std::string_view text, std::size_t limit);

}  // namespace lad
