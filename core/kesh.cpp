#include "core/kesh.h"

#include "core/fayly.h"
#include "core/log.h"

namespace lad {

Kesh::Kesh(std::filesystem::path path) : path_(std::move(path)), data_(Json::object()) {
    bool ok = false;
    try {
        Json j = Json::parse(read_file(path_));
        if (j.is_object()) {
            data_ = std::move(j);
            ok = true;
        }
    } catch (...) {
    }
    if (!ok) {
        std::lock_guard lock(mu_);
        save_locked();  // нечитаемый или отсутствующий файл пишется заново
    }
}

Json Kesh::get(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = data_.find(key);
    return it == data_.end() ? Json() : *it;
}

void Kesh::set(const std::string& key, Json value) {
    std::lock_guard lock(mu_);
    data_[key] = std::move(value);
    save_locked();
}

void Kesh::save_locked() {
    try {
        write_file_atomic(path_, data_.dump(1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception& e) {
        log_error("Кэш не сохранён:", e.what());
    }
}

}  // namespace lad
