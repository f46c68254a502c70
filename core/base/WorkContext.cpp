/*
 * Keeps one context per thread; a scope swaps its own in and moves the former back, so scopes
 * nest.
 */
#include "core/base/WorkContext.h"

#include <utility>

namespace {
thread_local WorkContext threadContext;
}

const WorkContext& WorkContext::current() {
    return threadContext;
}

ScopedWorkContext::ScopedWorkContext(WorkContext context)
    : saved_(std::exchange(threadContext, std::move(context))) {}

ScopedWorkContext::~ScopedWorkContext() {
    threadContext = std::move(saved_);
}
