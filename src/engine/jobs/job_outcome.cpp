/*
 * Makes JobOutcome and JobProgress known to Qt's meta-type system for queued signals.
 */
#include "engine/jobs/job_outcome.h"

#include "engine/jobs/progress.h"

namespace trawlex {

void register_job_types()
{
    qRegisterMetaType<JobOutcome>();
    qRegisterMetaType<JobProgress>();
}

}  // namespace trawlex
