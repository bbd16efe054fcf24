// Мост к SentencePiece в отдельной разделяемой библиотеке. Её открывают через
// dlopen с RTLD_LOCAL | RTLD_DEEPBIND: libsentencepiece несёт внутри свою
// версию protobuf и выставляет её имена наружу, а LibTorch тянет системный
// libprotobuf; в общем пространстве имён они подменяют друг друга и процесс
// падает при запуске. Наружу — только функции на C.
#include <sentencepiece_processor.h>
#include <sentencepiece_trainer.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

char* kopiya(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.data(), s.size() + 1);
    return p;
}

// Куски через нулевой байт.
char* spisok(const std::vector<std::string>& v, std::size_t* len) {
    std::string s;
    for (const auto& x : v) {
        s += x;
        s.push_back('\0');
    }
    *len = s.size();
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.data(), s.size());
    return p;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void lad_spm_free(void* p) {
    std::free(p);
}

__attribute__((visibility("default"))) void* lad_spm_load(const char* data, std::size_t n, char** err) {
    try {
        auto* sp = new sentencepiece::SentencePieceProcessor();
        auto st = sp->LoadFromSerializedProto(std::string(data, n));
        if (!st.ok()) {
            *err = kopiya(st.ToString());
            delete sp;
            return nullptr;
        }
        return sp;
    } catch (const std::exception& e) {
        *err = kopiya(e.what());
        return nullptr;
    }
}

__attribute__((visibility("default"))) void lad_spm_close(void* h) {
    delete static_cast<sentencepiece::SentencePieceProcessor*>(h);
}

__attribute__((visibility("default"))) char* lad_spm_encode(void* h, const char* text, std::size_t n,
                                                            std::size_t* len, char** err) {
    try {
        std::vector<std::string> kuski;
        auto st =
            static_cast<sentencepiece::SentencePieceProcessor*>(h)->Encode(std::string(text, n), &kuski);
        if (!st.ok()) {
            *err = kopiya(st.ToString());
            return nullptr;
        }
        return spisok(kuski, len);
    } catch (const std::exception& e) {
        *err = kopiya(e.what());
        return nullptr;
    }
}

// Куски на входе — через нулевой байт, всего n байт.
__attribute__((visibility("default"))) char* lad_spm_decode(void* h, const char* pieces, std::size_t n,
                                                            char** err) {
    try {
        std::vector<std::string> v;
        std::size_t b = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (pieces[i] == '\0') {
                v.emplace_back(pieces + b, i - b);
                b = i + 1;
            }
        std::string out;
        auto st = static_cast<sentencepiece::SentencePieceProcessor*>(h)->Decode(v, &out);
        if (!st.ok()) {
            *err = kopiya(st.ToString());
            return nullptr;
        }
        return kopiya(out);
    } catch (const std::exception& e) {
        *err = kopiya(e.what());
        return nullptr;
    }
}

// Обучение (для тестов): параметры «ключ=значение» через нулевой байт.
__attribute__((visibility("default"))) char* lad_spm_train(const char* args, std::size_t n, std::size_t* len,
                                                           char** err) {
    try {
        std::unordered_map<std::string, std::string> kw;
        std::size_t b = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (args[i] == '\0') {
                std::string kv(args + b, i - b);
                auto eq = kv.find('=');
                if (eq != std::string::npos) kw[kv.substr(0, eq)] = kv.substr(eq + 1);
                b = i + 1;
            }
        std::string model;
        auto st = sentencepiece::SentencePieceTrainer::Train(kw, nullptr, &model);
        if (!st.ok()) {
            *err = kopiya(st.ToString());
            return nullptr;
        }
        *len = model.size();
        char* p = static_cast<char*>(std::malloc(model.size() + 1));
        if (p) std::memcpy(p, model.data(), model.size());
        return p;
    } catch (const std::exception& e) {
        *err = kopiya(e.what());
        return nullptr;
    }
}

}  // extern "C"
