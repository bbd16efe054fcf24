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
}

}  // namespace lad
