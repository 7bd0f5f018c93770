#include "engine/jobs/job_outcome.h"

#include "engine/jobs/progress.h"

void register_job_types()
{
    qRegisterMetaType<JobOutcome>();
    qRegisterMetaType<JobProgress>();
}
