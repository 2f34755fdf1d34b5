#pragma once
// A small signal for the Qt-free core: observers connect a callback and get
// a connection that disconnects when it is destroyed, so a window that goes
// away stops hearing without having to remember to say so.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zarnu {

class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { reset(); }

    void reset()
    {
        if (disconnect_) std::exchange(disconnect_, nullptr)();
    }

private:
    std::function<void()> disconnect_;
};

template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    [[nodiscard]] Connection connect(Slot slot)
    {
        const unsigned id = ++lastId_;
        slots_->push_back({id, std::make_shared<Slot>(std::move(slot))});
        std::weak_ptr<std::vector<Entry>> weak = slots_;
        return Connection([weak, id] {
            if (auto list = weak.lock()) std::erase_if(*list, [id](const Entry& e) { return e.id == id; });
        });
    }

    // Slots connected while this runs hear only the next emission; a slot
    // disconnected while this runs is not called after it.
    void notify(Args... args) const
    {
        const std::vector<Entry> now = *slots_;
        for (const Entry& e : now) {
            const bool live = std::any_of(slots_->begin(), slots_->end(), [&](const Entry& x) { return x.id == e.id; });
            if (live) (*e.slot)(args...);
        }
    }

private:
    struct Entry {
        unsigned id;
        std::shared_ptr<Slot> slot;
    };
    std::shared_ptr<std::vector<Entry>> slots_ = std::make_shared<std::vector<Entry>>();
    unsigned lastId_ = 0;
};

} // namespace zarnu
