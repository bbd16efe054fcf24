#include "commands/listening_svyazi.h"

#include "dictation/prebuffer.h"

namespace lad {

void svyazat_predzapis(SlushanieSeams& s, Prebuffer& pre) {
    s.prebuffer_running = [&pre] { return pre.stream_running(); };
    s.discard_prebuffer = [&pre] { pre._take_prebuffer(); };
    s.snapshot = [&pre] { return pre.snapshot(); };
}

}  // namespace lad
