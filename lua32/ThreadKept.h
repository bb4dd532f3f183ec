// Working room kept on a thread from one use to the next (the compiler's, the decoder's), freed
// when the thread ends.
//
// Not a thread_local object with a destructor: the C library registers such a destructor at the
// thread's first use, allocating, and ends the process when that allocation is refused. The room is
// held by a trivial thread_local pointer, and a key of the threads library frees it at the thread's
// end: the key is made once, and its failure (or a refused first store of the thread's value) only
// means that nothing is kept: each use then makes its room and frees it.
#pragma once

#include <pthread.h>

#include <memory>
#include <utility>

namespace lua32 {

template <class T>
class ThreadKept {
public:
    // The thread's room, taken while this lives (a use nested in it makes its own). Throws
    // std::bad_alloc when there is none and none can be made.
    ThreadKept() : m_room(std::exchange(t_room, nullptr)) {
        if (!m_room) [[unlikely]]
            m_room = std::make_unique<T>();
    }
    ~ThreadKept() { Keep(std::move(m_room)); }
    ThreadKept(const ThreadKept&) = delete;
    ThreadKept& operator=(const ThreadKept&) = delete;

    T& operator*() { return *m_room; }
    T* operator->() { return m_room.get(); }

private:
    struct Key {
        pthread_key_t key{};
        bool made = false;
    };

    static void FreeAtThreadEnd(void* room) {
        if (t_room == room)
            t_room = nullptr;
        t_stored = nullptr;
        delete static_cast<T*>(room);
    }

    static const Key& TheKey() {
        static const Key key = [] {
            Key k;
            k.made = pthread_key_create(&k.key, FreeAtThreadEnd) == 0;
            return k;
        }();
        return key;
    }

    // Keeps `room` for the thread's next use (the one kept already, by a nested use, goes).
    static void Keep(std::unique_ptr<T> room) {
        if (room.get() != t_stored) [[unlikely]] {
            const Key& key = TheKey();
            if (!key.made || pthread_setspecific(key.key, room.get()) != 0)
                return; // not kept: freed here
            t_stored = room.get();
        }
        delete std::exchange(t_room, room.release());
    }

    // The room kept, and the value the key holds for this thread (what its end frees): plain
    // pointers, which register nothing.
    static inline thread_local T* t_room = nullptr;
    static inline thread_local T* t_stored = nullptr;
    std::unique_ptr<T> m_room;
};

} // namespace lua32
