// Связи ожидания команд с настоящими частями программы: предзапись,
// клавиатура и доставка (место вставки, время последней вставки).
#pragma once

#include "commands/listening.h"

namespace lad {

class Prebuffer;
class Klaviatura;
class Dostavka;

// Предзапись: работает ли поток, выбросить кольцо, снимок.
void svyazat_predzapis(SlushanieSeams& s, Prebuffer& pre);
// То же для предзаписи, которая появится позже (ей нужен флаг ожидания при
// создании): gde() отдаёт её или nullptr, пока её нет.
void svyazat_predzapis(SlushanieSeams& s, std::function<Prebuffer*()> gde);
// Клавиши, возврат к месту вставки и время последней вставки.
void svyazat_dostavku(SlushanieSeams& s, Klaviatura& klav, Dostavka& dostavka);

}  // namespace lad
