#pragma once
#include <QString>

namespace trawlex {

// The shortest decimal text that reads back as the same double, in the form
// used by the process log and by spreadsheet cell texts: positional with at
// least one digit after the point when the decimal exponent lies in [-4, 16),
// otherwise exponent form with a sign and at least two exponent digits
// (1024.0, 0.0001, 1e-05, 1.5e-07, 1e+16, inf, nan).
QString float_repr(double value);

}  // namespace trawlex
