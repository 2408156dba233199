// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/alarminfo.h"

#include <mutex>
#include <new>
#include <vector>

namespace kestrin {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Pooled = false; // the sanitizer watches each reminder's memory on its own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif
#else
constexpr bool Pooled = true;
#endif

// Blocks of reminders' room, handed out one slot at a time; a released slot goes on a list and
// is handed out again first. The blocks live as long as the process.
class ReminderPool
{
public:
    void *take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free) {
            Slot *slot = m_free;
            m_free = slot->next;
            return slot;
        }
        if (m_left == 0) {
            m_block = static_cast<Slot *>(::operator new(sizeof(Slot) * SlotsPerBlock));
            m_left = SlotsPerBlock;
        }
        --m_left;
        return m_block++;
    }

    void give(void *pointer) noexcept
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto *slot = static_cast<Slot *>(pointer);
        slot->next = m_free;
        m_free = slot;
    }

private:
    union Slot {
        Slot *next;
        alignas(TAlarmInfo) unsigned char room[sizeof(TAlarmInfo)];
    };
    static constexpr std::size_t SlotsPerBlock = 4096;

    std::mutex m_mutex;
    Slot *m_free = nullptr;
    Slot *m_block = nullptr;
    std::size_t m_left = 0;
};

ReminderPool &pool()
{
    // Never destroyed: a reminder may be released by a static's destructor at the very end.
    static ReminderPool *const instance = new ReminderPool;
    return *instance;
}

} // namespace

void *TAlarmInfo::operator new(std::size_t size)
{
    if (!Pooled || size != sizeof(TAlarmInfo))
        return ::operator new(size);
    return pool().take();
}

void TAlarmInfo::operator delete(void *pointer, std::size_t size) noexcept
{
    if (!pointer)
        return;
    if (!Pooled || size != sizeof(TAlarmInfo)) {
        ::operator delete(pointer);
        return;
    }
    pool().give(pointer);
}

} // namespace kestrin
