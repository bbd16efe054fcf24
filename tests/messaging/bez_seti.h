// Настоящая TDLib сразу звонит серверам Телеграма, поэтому проверки с ней
// идут в своём сетевом пространстве без сети (как «unshare -n»; без прав
// root — вместе с пространством пользователя, как «unshare -rn»).
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lad_test {

inline bool zapisat(const char* put, const std::string& s) {
    int fd = ::open(put, O_WRONLY);
    if (fd < 0) return false;
    bool ok = ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    ::close(fd);
    return ok;
}

// Уходит в пространство без сети; false — не вышло (проверки пропускаются).
// Зовётся до появления потоков.
inline bool uyti_bez_seti() {
    if (::unshare(CLONE_NEWNET) == 0) return true;
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    zapisat("/proc/self/setgroups", "deny");
    return zapisat("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           zapisat("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Сетевые устройства, видимые процессу (/sys/class/net показывает чужие).
inline std::vector<std::string> seti() {
    std::vector<std::string> out;
    if (struct if_nameindex* ni = if_nameindex()) {
        for (auto* p = ni; p->if_index; ++p) out.emplace_back(p->if_name);
        if_freenameindex(ni);
    }
    return out;
}

}  // namespace lad_test
