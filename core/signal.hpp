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

// Contract:
// - slots run in the order they were connected, each at most once per
//   emission;
// - a slot connected during an emission is heard from the next one on;
// - a slot disconnected during an emission (by itself or another) is not
//   called after that, though one already running finishes;
// - a slot may destroy the signal's owner: the emission then stops, since a
//   destroyed signal calls no one, and nothing of the signal is read again;
// - a signal cannot be copied or moved, so its connections always point at
//   the one object that emits.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // Connections that outlive the signal find an empty list; an emission
    // under way ends after the slot that destroyed it.
    ~Signal() { slots_->clear(); }

    [[nodiscard]] Connection connect(Slot slot)
    {
        const unsigned id = ++lastId_;
        slots_->push_back({id, std::make_shared<Slot>(std::move(slot))});
        std::weak_ptr<std::vector<Entry>> weak = slots_;
        return Connection([weak, id] {
            if (auto list = weak.lock()) std::erase_if(*list, [id](const Entry& e) { return e.id == id; });
        });
    }

    void notify(Args... args) const
    {
        // Held by this emission rather than read through `this`, which a slot
        // may destroy; each slot is held too, so one that disconnects itself
        // runs to its end.
        const std::shared_ptr<std::vector<Entry>> list = slots_;
        const std::vector<Entry> now = *list;
        for (const Entry& e : now) {
            const bool live = std::any_of(list->begin(), list->end(), [&](const Entry& x) { return x.id == e.id; });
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
