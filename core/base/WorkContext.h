#pragma once

#include <optional>

#include "core/base/Diagnostics.h"
#include "core/base/Tuning.h"

// What the work under way on a thread is for: where its diagnostic lines go and the sizes
// that cut it into pieces, those of the document or the load it serves. A document model
// sets its own for its tasks and main-queue steps, runLoad the request's, each for as long
// as the work runs; the code below them says diag() and reads tuning() as ever, and the
// thread pool hands the context to the threads that help (so does a thread a stage starts
// for itself, with current()). With none set, both are the process's.
struct WorkContext {
    Diagnostics diagnostics;
    // None: the process's, tuning() as it is at each read.
    std::optional<Tuning> tuning;

    // The context of the work under way on this thread.
    static const WorkContext& current();
};

// Sets the context of the work on this thread for a scope, and puts back the one before it
// when the scope ends.
class ScopedWorkContext {
  public:
    explicit ScopedWorkContext(WorkContext context);
    ~ScopedWorkContext();
    ScopedWorkContext(const ScopedWorkContext&) = delete;
    ScopedWorkContext& operator=(const ScopedWorkContext&) = delete;

  private:
    WorkContext saved_;
};
