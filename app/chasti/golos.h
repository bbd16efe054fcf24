// Сборка местного голоса: один голос на программу (папка голоса рядом с
// программой), загрузка — при первом синтезе.
#pragma once

#include <filesystem>
#include <memory>

#include "speech/golos_oksana.h"

namespace lad {

struct GolosVhod {
    std::filesystem::path base_dir;  // пусто — голос программы (папка программы)
};

struct GolosChasti {
    std::unique_ptr<golos_oksana::GolosOksana> svoy;  // только при своей папке
    golos_oksana::GolosOksana* golos = nullptr;
};

// Собирает голос и один раз смотрит, есть ли он: одинокий v5_cis_base.pt
// попадает в журнал с подсказкой.
std::unique_ptr<GolosChasti> sobrat_golos(GolosVhod vhod);

}  // namespace lad
