/*
 * Wraps anonymous mmap pages, which start as zeros; a size of zero makes mmap fail and so throws
 * std::bad_alloc.
 */
#include "core/base/PageMemory.h"

#include <malloc.h>
#include <sys/mman.h>

void* allocatePages(size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return pages;
}

void freePages(void* pages, size_t bytes) {
    munmap(pages, bytes);
}

void returnFreedMemory() {
    malloc_trim(0);
}
