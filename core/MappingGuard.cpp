/*
 * Answers SIGBUS faults inside registered address ranges by mapping a zero page over the faulting
 * one and marking the range's slot. The first guardMapping call installs the process-wide handler,
 * and faults elsewhere go on to the previous one. The mutex serializes registration and release;
 * the handler reads the atomic slots without it.
 */
#include "MappingGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

constexpr int SLOTS = 64;

// Covers [begin, end); an end of 0 marks the slot as free.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

Slot slots[SLOTS];
std::mutex slotsMutex;
struct sigaction previous {};
std::once_flag installed;

// When the earlier disposition was default or ignore, the default action is restored and the
// signal raised again, which ends the process.
void forward(int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        if (address >= slot.begin.load() && address < slot.end.load()) {
            const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
            // Rounds down to the page start: with 4096-byte pages, 0x12345 becomes 0x12000.
            void* at = reinterpret_cast<void*>(address & ~(page - 1));
            // mmap is a plain system call, safe to make here.
            if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED) {
                slot.cut.store(true);
                // Returning reruns the faulting read, which now finds zeros.
                return;
            }
        }
    }
    forward(signal, info, context);
}

void install() {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // SA_NODEFER keeps SIGBUS unblocked in the handler, so the raise in forward takes effect at
    // once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
}

}  // namespace

int guardMapping(const void* begin, size_t size) {
    std::call_once(installed, install);
    std::lock_guard lock(slotsMutex);
    for (int k = 0; k < SLOTS; ++k) {
        if (slots[k].end.load() == 0) {
            slots[k].cut.store(false);
            slots[k].begin.store(reinterpret_cast<uintptr_t>(begin));
            // Stored last: while end is 0 the handler matches no address here, so it can't use a
            // half-written range.
            slots[k].end.store(reinterpret_cast<uintptr_t>(begin) + size);
            return k;
        }
    }
    return -1;
}

void releaseMapping(int slot) {
    if (slot < 0 || slot >= SLOTS) {
        return;
    }
    std::lock_guard lock(slotsMutex);
    // Clearing end first disables the range; cut keeps its value until the slot is reused.
    slots[slot].end.store(0);
    slots[slot].begin.store(0);
}

bool mappingWasCut(int slot) {
    return slot >= 0 && slot < SLOTS && slots[slot].cut.load();
}
