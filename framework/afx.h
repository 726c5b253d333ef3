// Everything the application uses of the framework.
#pragma once

#include "afx_app.h"
#include "afx_dialog.h"

#include <commctrl.h>
