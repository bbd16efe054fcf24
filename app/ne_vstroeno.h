// Действия частей программы, которые ещё не встроены в эту сборку: одна
// таблица на горячие клавиши и плитки панели. Такое действие честно говорит
// пользователю, что его пока нет.
#pragma once

#include <functional>
#include <string_view>

#include "core/services.h"

namespace lad {

// Действие по имени (speak_selection, screenshot_read, ...): уведомление
// «… пока не встроено в эту сборку». Неизвестное имя — так же, с самим именем.
std::function<void()> ne_vstroeno(AppServices& app, std::string_view deystvie);

}  // namespace lad
