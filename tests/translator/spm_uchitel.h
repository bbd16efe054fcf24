// Учит маленькую модель SentencePiece прямо в тесте и отдаёт её байты.
#pragma once

#include <string>
#include <vector>

#include "translator/spm.h"

namespace lad::testy {

inline std::string nauchit_spm(const std::vector<std::string>& stroki, int vocab_size = 120) {
    return spm_nauchit(stroki, {{"vocab_size", std::to_string(vocab_size)},
                                {"model_type", "unigram"},
                                {"character_coverage", "1.0"},
                                {"hard_vocab_limit", "false"},
                                {"num_threads", "1"},
                                {"minloglevel", "2"}});
}

}  // namespace lad::testy
