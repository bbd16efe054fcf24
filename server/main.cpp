// ladoslov-server — образцовая служба пакетов.
//   ladoslov-server [--listen АДРЕС] [--port N] [--data ПАПКА] [--cert ФАЙЛ --key ФАЙЛ]
//   ladoslov-server manifest ПАПКА
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

#include "server/sluzhba.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void na_signal(int) {
    g_stop = 1;
}

int pomoshch() {
    std::cerr
        << "Запуск: ladoslov-server [--listen АДРЕС] [--port N] [--data ПАПКА] [--cert ФАЙЛ --key ФАЙЛ]\n"
           "        ladoslov-server manifest ПАПКА\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lad::sluzhba;
    try {
        if (argc == 3 && std::string(argv[1]) == "manifest") {
            int n = napisat_manifest(argv[2]);
            std::cout << "Манифест записан: пакетов " << n << std::endl;
            return 0;
        }
        Nastroyki n;
        n.data = ".";
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (i + 1 >= argc) return pomoshch();
            std::string v = argv[++i];
            if (a == "--listen")
                n.host = v;
            else if (a == "--port")
                n.port = std::stoi(v);
            else if (a == "--data")
                n.data = v;
            else if (a == "--cert")
                n.cert = v;
            else if (a == "--key")
                n.key = v;
            else
                return pomoshch();
        }
        if (n.cert.empty() != n.key.empty()) return pomoshch();
        bool https = !n.cert.empty();
        if (!https && n.host != "127.0.0.1" && n.host != "localhost" && n.host != "::1") {
            std::cerr << "Без --cert и --key служба слушает только свою машину\n";
            return 2;
        }
        Sluzhba s(n);
        int port = s.zapustit();
        std::cout << "Порт " << port << std::endl;
        std::signal(SIGTERM, na_signal);
        std::signal(SIGINT, na_signal);
        while (!g_stop) pause();
        s.ostanovit();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ladoslov-server: " << e.what() << std::endl;
        return 1;
    }
}
