#include "app/chasti/listening_svyazi.h"
#include "dictation/delivery.h"
#include "dictation/delivery_klaviatura.h"

namespace lad {

void svyazat_dostavku(SlushanieSeams& s, Klaviatura& klav, Dostavka& dostavka) {
    s.force_release_modifiers = [&klav] { klav.force_release_modifiers(); };
    s.send_enter = [&klav] { klav.send_enter(); };
    s.send_ctrl_key = [&klav](int vk) { klav.send_ctrl_key(vk); };
    s.return_to_spot = [&dostavka] { return dostavka.return_to_spot(); };
    s.last_paste_at = [&dostavka] { return dostavka.last_paste_at(); };
}

}  // namespace lad
