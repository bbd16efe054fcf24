#include "dictation/delivery_bufer.h"

#include "core/log.h"

namespace lad {

void Bufer_::_zhurnal(const char* chto, const std::string& kto) {
    double seychas = clock_.now();
    bool povtor = bylo_ && proshloe_chto_ == chto && proshloe_kto_ == kto && seychas - proshloe_v_ < 2.0;
    if (!povtor) log_line(std::string("Буфер: ") + chto + " (" + kto + ")");
    proshloe_chto_ = chto;
    proshloe_kto_ = kto;
    proshloe_v_ = seychas;
    bylo_ = true;
}

std::string Bufer_::paste(const std::string& kto) {
    std::lock_guard lock(mu_);
    _zhurnal("читаю", kto);
    return clip_.get_text().value_or("");
}

void Bufer_::copy(const std::string& text, const std::string& kto) {
    std::lock_guard lock(mu_);
    _zhurnal("пишу", kto);
    clip_.set_text(text);
    svoya_zapis_ = clip_.change_count();
}

std::optional<std::string> Bufer_::selection_text(const std::string& kto) {
    std::lock_guard lock(mu_);
    _zhurnal("читаю выделение", kto);
    return clip_.selection_text();
}

platform::ClipSnimok Bufer_::snapshot(const std::string& kto) {
    std::lock_guard lock(mu_);
    _zhurnal("снимаю", kto);
    return clip_.snapshot();
}

void Bufer_::restore(const platform::ClipSnimok& snimok, const std::string& kto) {
    std::lock_guard lock(mu_);
    _zhurnal("возвращаю", kto);
    clip_.restore(snimok);
    svoya_zapis_ = clip_.change_count();
}

}  // namespace lad
