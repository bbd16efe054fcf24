#include "app/chasti/listening_svyazi.h"

#include "dictation/prebuffer.h"

namespace lad {

void svyazat_predzapis(SlushanieSeams& s, Prebuffer& pre) {
    svyazat_predzapis(s, [p = &pre] { return p; });
}

void svyazat_predzapis(SlushanieSeams& s, std::function<Prebuffer*()> gde) {
    s.prebuffer_running = [gde] {
        Prebuffer* p = gde();
        return p && p->stream_running();
    };
    s.discard_prebuffer = [gde] {
        if (Prebuffer* p = gde()) p->_take_prebuffer();
    };
    s.snapshot = [gde] {
        Prebuffer* p = gde();
        return p ? p->snapshot() : std::vector<float>{};
    };
}

}  // namespace lad
