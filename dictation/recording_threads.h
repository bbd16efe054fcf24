// Короткие фоновые потоки одного владельца: каждое действие — свой поток,
// а при закрытии владелец дожидается всех, чтобы ни один не пережил объект.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace lad {

class Potoki {
  public:
    Potoki() = default;
    Potoki(const Potoki&) = delete;
    Potoki& operator=(const Potoki&) = delete;
    ~Potoki() { join_all(); }

    // Запускает fn на новом потоке. После join_all новых потоков нет.
    void start(std::function<void()> fn) {
        std::lock_guard lock(mu_);
        if (closed_) return;
        reap_locked();
        auto item = std::make_shared<Item>();
        item->t = std::thread([item, fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
            }
            item->done = true;
        });
        items_.push_back(std::move(item));
    }

    // Закрывает приём и ждёт все потоки (кроме вызывающего, если он свой).
    void join_all() {
        std::list<std::shared_ptr<Item>> items;
        {
            std::lock_guard lock(mu_);
            closed_ = true;
            items.swap(items_);
        }
        for (auto& it : items) {
            if (!it->t.joinable()) continue;
            if (it->t.get_id() == std::this_thread::get_id())
                it->t.detach();
            else
                it->t.join();
        }
    }

    // Дождаться всех потоков, в том числе запущенных ими самими, не закрывая
    // приём новых (тесты и замеры).
    void wait_idle() {
        for (;;) {
            std::list<std::shared_ptr<Item>> items;
            {
                std::lock_guard lock(mu_);
                items.swap(items_);
            }
            if (items.empty()) return;
            for (auto& it : items) {
                if (!it->t.joinable()) continue;
                if (it->t.get_id() == std::this_thread::get_id())
                    it->t.detach();
                else
                    it->t.join();
            }
        }
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

  private:
    struct Item {
        std::thread t;
        std::atomic<bool> done{false};
    };
    void reap_locked() {
        for (auto it = items_.begin(); it != items_.end();) {
            if ((*it)->done) {
                (*it)->t.join();
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::mutex mu_;
    bool closed_ = false;
    std::list<std::shared_ptr<Item>> items_;
};

}  // namespace lad
