#include "gui/main_window.h"

// Background jobs and their progress dialog.
