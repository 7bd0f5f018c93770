#pragma once
// The whole percentage reported with a job's progress.

#include <QtGlobal>

inline int whole_percent(qsizetype done, qsizetype total)
{
    // Divide first, then scale, as the reported figure is defined.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}
